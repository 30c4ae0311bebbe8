// GTK dialogs, shown without a nested main loop: the answer comes from the dialog's response
// signal. They are modal to the calling window.
#include "framework/plugins/dialog.hpp"

#include <cctype>
#include <expected>
#include <utility>

#include <gtk/gtk.h>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"
#include "framework/plugins/fs.hpp"
#include "framework/window.hpp"

namespace halvix::framework::plugins {

namespace {

GtkWindow* parent_of(const Invocation& inv) {
    // A null parent is accepted by GTK, so a call whose window is gone or has no GTK window still
    // gets its dialog.
    return inv.window && inv.window->gtk_window() ? GTK_WINDOW(inv.window->gtk_window()) : nullptr;
}

// One entry of the open dialog's `filters`: a name and the extensions it shows, without dots.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    static std::expected<FileFilter, std::string> from_json_arg(const json& v) {
        const char* shape = "expected {name: text, extensions: list of texts}";
        // The order of these tests matters: indexing a const json object with a key it lacks is
        // undefined, so each key is looked for before it is read.
        if (!v.is_object() || !v.contains("name") || !v["name"].is_string() || !v.contains("extensions") ||
            !v["extensions"].is_array())
            return std::unexpected(shape);
        FileFilter filter{v["name"].get<std::string>(), {}};
        for (const auto& extension : v["extensions"]) {
            // One extension that is not text refuses the whole filter instead of being skipped.
            if (!extension.is_string())
                return std::unexpected(shape);
            filter.extensions.push_back(extension.get<std::string>());
        }
        return filter;
    }
};

// GTK's patterns compare case-sensitively; "*.[jJ][sS][oO][nN]" shows "DB.JSON" as well.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    // The unsigned type is needed because std::isalpha is undefined for negative values, which
    // bytes above 127 would have as plain char.
    for (unsigned char c : extension) {
        if (std::isalpha(c))
            pattern += {'[', static_cast<char>(std::tolower(c)), static_cast<char>(std::toupper(c)), ']'};
        else if (c == '*' || c == '?' || c == '[' || c == ']')
            pattern += {'[', static_cast<char>(c), ']'};
        else
            pattern += static_cast<char>(c);
    }
    return pattern;
}

// Picked files become readable through the file scope; folders do not (see the header).
void grant_picked(App& app, bool folder, const json& answer) {
    auto* files = app.plugin<FsPlugin>();
    if (folder || !files)
        return;
    // The answer is a list, a single path or null. A single value is wrapped so that one loop
    // handles all three, and the null of a cancelled dialog is dropped by the text check.
    for (const auto& path : answer.is_array() ? answer : json::array({answer}))
        if (path.is_string())
            (void)files->allow_file(path.get<std::string>());
}

// What a response handler needs after the operation has returned. One is allocated for each dialog
// shown and passed as the signal's data; the handler takes ownership and frees it. The shared
// reply keeps the page's call answerable after the Invocation is gone.
struct Pending {
    std::shared_ptr<Reply> reply;
    App* app = nullptr;
    bool folder = false;
    bool multiple = false;
    bool question = false;
};

void on_file_response(GtkDialog* dialog, int response, gpointer data) {
    // Taking ownership here means the handler must run only once per dialog, which destroying the
    // dialog below ensures.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    // Stays null when the user cancels or closes the dialog, which tells the page that nothing was
    // picked.
    json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        // The list and each name in it belong to us: the names are freed once copied into the
        // json, the list after the loop. This must happen before the dialog is destroyed, as the
        // selection goes with it.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        json paths = json::array();
        for (GSList* f = files; f; f = f->next) {
            paths.push_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
        // The shape follows the request and not the number picked: with `multiple` a single file
        // still arrives as a list of one.
        if (pending->multiple)
            answer = paths;
        else if (!paths.empty())
            answer = paths[0];
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Access is granted before the reply is resolved, so the page can read the file as soon as it
    // learns the path.
    grant_picked(*pending->app, pending->folder, answer);
    pending->reply->resolve(answer);
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // For a question only the Yes button gives true; No and closing the window both give false. A
    // plain notice answers true however it is closed.
    pending->reply->resolve(pending->question ? json(response == GTK_RESPONSE_YES) : json(true));
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning")
        return GTK_MESSAGE_WARNING;
    if (kind == "error")
        return GTK_MESSAGE_ERROR;
    // Any other kind, including an unknown one, is shown as information.
    return GTK_MESSAGE_INFO;
}

} // namespace

// Both operations call this first. An empty optional means that nothing is queued and a real
// dialog must be shown, while a queued json null is an answer in itself, the one a cancelled file
// dialog gives. Only dialogs answered from the queue are recorded in answered_.
std::optional<json> DialogPlugin::take_queued_answer(const std::string& dialog, const json& args) {
    std::lock_guard lock(mutex_);
    if (queued_.empty())
        return std::nullopt;
    json answer = std::move(queued_.front());
    queued_.pop_front();
    answered_.push_back({{"dialog", dialog}, {"args", args}});
    return answer;
}

json DialogPlugin::take_answered() {
    std::lock_guard lock(mutex_);
    // Hands over the record and leaves an empty list, so a second call reports only dialogs
    // answered since the first.
    return std::exchange(answered_, json::array());
}

std::map<std::string, Operation> DialogPlugin::operations() {
    using namespace binding;
    using Flag = std::optional<bool>;
    using Text = std::optional<std::string>;
    auto open = [this](Invocation& inv, Flag directory, Flag multiple, const Text& title, const Text& start,
                       const std::optional<std::vector<FileFilter>>& filters) {
        bool folder = directory.value_or(false);
        // A queued answer is passed on as it stands, without being fitted to `multiple`, but it
        // goes through the same file grant as a real pick.
        if (auto queued = take_queued_answer("open", inv.args)) {
            grant_picked(*inv.app, folder, *queued);
            return inv.reply->resolve(*queued);
        }

        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            title.value_or(folder ? "Choose a folder" : "Choose a file").c_str(), parent_of(inv),
            folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple.value_or(false));
        if (start)
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
        // Without filters the loop does nothing and the chooser shows all files. The chooser takes
        // ownership of each filter added, so none is released here.
        for (const auto& entry : filters.value_or(std::vector<FileFilter>{})) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.name.c_str());
            for (const auto& extension : entry.extensions)
                gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        // From here the reply is owed by on_file_response: showing the dialog returns at once, and
        // the operation ends without an answer.
        auto* pending = new Pending{inv.reply, inv.app, folder, multiple.value_or(false), false};
        g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
        gtk_widget_show(dialog);
    };

    auto message = [this](Invocation& inv, const std::string& text, const Text& title, const Text& kind,
                          const Text& buttons) {
        // Any value other than "yes_no" gives a plain notice with one OK button.
        bool question = buttons.value_or("ok") == "yes_no";
        if (auto queued = take_queued_answer("message", inv.args))
            return inv.reply->resolve(question ? json(*queued == true || *queued == "Yes") : json(true));

        GtkWidget* dialog =
            gtk_message_dialog_new(parent_of(inv), GTK_DIALOG_MODAL, message_type(kind.value_or("info")),
                                   GTK_BUTTONS_NONE, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.value_or("Halvix").c_str());
        if (question)
            gtk_dialog_add_buttons(GTK_DIALOG(dialog), "No", GTK_RESPONSE_NO, "Yes", GTK_RESPONSE_YES,
                                   nullptr);
        else
            gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
        auto* pending = new Pending{inv.reply, inv.app, false, false, question};
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
        gtk_widget_show(dialog);
    };

    // The argument list must stay in the order of the lambda's parameters. The names are the keys
    // the page sends, so "defaultPath" is what arrives as `start`.
    return {{"open", operation<Where::gui>(open, Call{}, OptionalArg<bool>{"directory"},
                                           OptionalArg<bool>{"multiple"}, OptionalArg<std::string>{"title"},
                                           OptionalArg<std::string>{"defaultPath"},
                                           OptionalArg<std::vector<FileFilter>>{"filters"})},
            {"message", operation<Where::gui>(
                            message, Call{}, Arg<std::string>{"message"}, OptionalArg<std::string>{"title"},
                            OptionalArg<std::string>{"kind"}, OptionalArg<std::string>{"buttons"})}};
}

void DialogPlugin::queue_answers(const json& answers) {
    std::lock_guard lock(mutex_);
    // Answers join the end of the queue, behind those not yet used. File and message dialogs draw
    // from the same queue, so a test must list answers in the order the dialogs will open.
    for (const auto& answer : answers)
        queued_.push_back(answer);
}

} // namespace halvix::framework::plugins
