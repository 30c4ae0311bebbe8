// Connecting to a share, the connectivity check and the share scan.
#include "commands/smb/smb_scan.hpp"

#include <boost/asio/post.hpp>

#include "commands/smb/smb_log.hpp"
#include "commands/smb/smb_pool.hpp"
#include "framework/app.hpp"
#include "framework/command_binding.hpp"

namespace halvix::commands::smb {

namespace {

// Host nas and share music give \\nas\music. Nothing is checked here: connect_smb fails on
// whatever parse_unc rejects.
std::string unc_text(const std::string& host, const std::string& share) {
    return "\\\\" + host + "\\" + share;
}

} // namespace

std::expected<std::shared_ptr<SmbClient>, ConnectFailure> connect_smb(const SmbCredentials& credentials,
                                                                      std::shared_ptr<SmbHelpers> helpers) {
    return connect_smb(credentials, SmbClient::make(credentials.port, std::move(helpers)));
}

// Tries one login with a user name and up to three without, all on the same client, and hands that
// client back on the first success. A failure carries the state the last attempt left the client
// in, so a caller can tell a refused login from a lost connection or an unstarted helper.
std::expected<std::shared_ptr<SmbClient>, ConnectFailure> connect_smb(const SmbCredentials& credentials,
                                                                      std::shared_ptr<SmbClient> client) {
    auto unc = unc_text(credentials.host, credentials.share);
    auto path = parse_unc(unc);
    if (!path)
        return std::unexpected(ConnectFailure(AppError("Invalid UNC path: " + path.error(), error_context),
                                              smb_protocol::Loss::none));
    // A helper that could not be started says nothing of the server: its own failure is the error.
    auto failed = [&](std::string message, const std::string& cause) {
        if (client->unstarted())
            message = cause;
        return std::unexpected(
            ConnectFailure(AppError(std::move(message), error_context), client->lost(), client->unstarted()));
    };
    if (!credentials.username.empty()) {
        log_debug("SMB connect_smb: Attempting connect_share to " + unc + " with username '" +
                  credentials.username + "'");
        auto connected = client->connect(*path, credentials.username, credentials.password);
        // A refused user name ends the connect. Falling through to Guest could succeed on an open
        // share, and the check would then answer "authenticated" for a login that the server
        // turned down.
        if (!connected)
            return failed("SMB connect failed: " + connected.error(), connected.error());
        return client;
    }
    // A password given without a user name is never sent. A server that stopped answering or went
    // away is not asked again under another name.
    auto all_failed = [&](const std::string& last) {
        return failed("All anonymous SMB connect attempts failed. Last error: " + last, last);
    };
    log_debug("SMB connect_smb: Attempting Guest...");
    auto guest = client->connect(*path, "Guest", "");
    if (guest)
        return client;
    if (client->broken() || client->unstarted())
        return all_failed(guest.error());
    log_debug("Guest failed: " + guest.error());
    log_debug("SMB connect_smb: Attempting anonymous...");
    auto anonymous = client->connect(*path, "anonymous", "");
    if (anonymous)
        return client;
    if (client->broken() || client->unstarted())
        return all_failed(anonymous.error());
    log_debug("Anonymous failed: " + anonymous.error());
    log_debug("SMB connect_smb: Attempting empty...");
    auto empty = client->connect(*path, "", "");
    if (empty)
        return client;
    // Nothing is left to skip after the third name, so the client's state is not looked at here.
    // The error quotes this attempt alone; the two before it are in the debug log.
    return all_failed(empty.error());
}

Outcome<SmbConnectivityResult> check_smb_connectivity(CheckHelpers& helpers, const std::string& host,
                                                      const std::string& share,
                                                      std::optional<std::uint16_t> port,
                                                      const std::optional<std::string>& username,
                                                      const std::optional<std::string>& password) {
    // An absent user name and an empty one are the same from here on: both lead to the anonymous
    // attempts. The fields are filled by position and the first four are strings, so the compiler
    // would not notice two of them swapped.
    SmbCredentials credentials{host, share, username.value_or(""), password.value_or(""), port};
    bool has_user = !credentials.username.empty();
    auto helper = helpers.take();
    if (!helper)
        return fail(AppError(std::move(helper.error()), error_context));
    // The check's client goes before its helper is given back.
    auto failure = [&]() -> std::optional<ConnectFailure> {
        auto client = connect_smb(credentials, SmbClient::make(port, helpers.helpers(), helper->process));
        if (client)
            return std::nullopt;
        return std::move(client.error());
    }();
    // Reached after a success and after a failure, so the helper goes back either way. It is moved
    // from here and must not be used below.
    helpers.give_back(std::move(*helper));
    if (!failure)
        return connectivity_success(has_user ? "authenticated" : "anonymous");
    // This has to come before the classification: the message then tells of the local helper, and
    // a result code made from it would speak of a server that was never reached.
    if (failure->unstarted)
        return fail(std::move(*failure));
    auto code = classify_smb_error(failure->message);
    // Without a user name, a share that wants a login is a finding, so the answer is a success
    // that says so. With a user name the same code goes out as an error, because a login was given
    // and did not do.
    if (!has_user && code == "credentials_required")
        return connectivity_success("credentials_required");
    return connectivity_error(code);
}

// Keeps a stack of its own in place of recursion, so deep trees do not use up the thread's stack.
// The first listing that fails ends the walk and leaves in `folders` what was added before it;
// scan_smb_share drops that partial result.
std::expected<void, AppError> walk_smb_directory(SmbClient& client, const std::string& relative_path,
                                                 std::map<std::string, std::vector<ScannedItem>>& folders) {
    // Directories still to walk, the next one last, so the walk keeps the listing order.
    std::vector<std::string> pending{relative_path};
    while (!pending.empty()) {
        auto directory = std::move(pending.back());
        pending.pop_back();
        auto entries = client.list_directory(directory);
        if (!entries)
            return std::unexpected(
                AppError("Failed to open directory '" + directory + "': " + entries.error(), error_context));
        std::vector<std::string> subdirectories;
        for (const auto& entry : *entries) {
            if (entry.name == "." || entry.name == "..")
                continue;
            // A file a.flac in Rock/Live becomes Rock/Live/a.flac under the key Rock/Live. In the
            // root the name stands alone, without a leading slash, and the key is "." instead of
            // an empty string.
            auto child = directory.empty() ? entry.name : directory + "/" + entry.name;
            if (entry.is_directory)
                subdirectories.push_back(std::move(child));
            else if (is_audio_file(entry.name))
                folders[directory.empty() ? "." : directory].push_back({child, entry.name, child});
        }
        // Added in reverse because the back is taken next. If the root lists A and B, pending
        // becomes B, A: A is walked first, then the directories inside A, and only then B.
        pending.insert(pending.end(), std::make_move_iterator(subdirectories.rbegin()),
                       std::make_move_iterator(subdirectories.rend()));
    }
    return {};
}

Outcome<ScanResult> scan_smb_share(std::shared_ptr<SmbHelpers> helpers, SmbState& state,
                                   const std::string& library_id, const std::string& host,
                                   std::optional<std::uint16_t> port, const std::string& share,
                                   const std::string& username, const std::string& password) {
    SmbCredentials credentials{host, share, username, password, port};
    auto client = connect_smb(credentials, std::move(helpers));
    if (!client)
        return fail(std::move(client.error()));
    std::map<std::string, std::vector<ScannedItem>> folders;
    if (auto walked = walk_smb_directory(**client, "", folders); !walked)
        return fail(std::move(walked.error()));
    auto prefix = "smb://" + host + "/" + share;
    ScanResult result;
    // The map is ordered by key, so the folders come out sorted by directory path and not in the
    // order of the walk.
    for (auto& [key, items] : folders)
        result.folders.push_back(build_scanned_folder(key, std::move(items), prefix));
    {
        // Comes last, so a failed connect or walk leaves an earlier record of this library as it
        // was; a complete scan under the same id replaces it. The lock is taken only for this step
        // and never held while the share is being read.
        std::lock_guard lock(state.library_credentials->mutex);
        state.library_credentials->value.insert_or_assign(library_id, std::move(credentials));
    }
    return result;
}

namespace {

// Runs the body on the pool's short-lived set and answers the call with its outcome. A body that
// throws is answered as an error, as the dispatcher answers one: a throw that left the pool's
// thread would end the process.
template <class Body> void on_short_lived(framework::Invocation& call, Body body) {
    auto& pool = SmbPool::of(call.app->runtime().io());
    // The post does not wait for the body, which may run after the command function has returned.
    // The task therefore holds its own copies of the reply and the helpers' handle and does not
    // refer to `call`.
    boost::asio::post(pool.short_lived(),
                      [reply = call.reply, helpers = pool.helpers(), body = std::move(body)]() mutable {
                          binding::run_body(
                              *reply, [&body](std::shared_ptr<SmbHelpers> h) { return body(std::move(h)); },
                              std::tuple(helpers));
                      });
}

} // namespace

void check_smb_connectivity_command(framework::Invocation& call, const std::string& host,
                                    const std::string& share, std::optional<std::uint16_t> port,
                                    const std::optional<std::string>& username,
                                    const std::optional<std::string>& password) {
    // The pool's threads are joined before its check helpers go.
    auto& helpers = SmbPool::of(call.app->runtime().io()).check_helpers();
    // The strings are copied because the references belong to a call that may be over when the
    // body runs. The helpers' handle passed in goes unused: the pool's check helpers are built on
    // that same handle.
    on_short_lived(call, [=, &helpers](std::shared_ptr<SmbHelpers>) {
        return check_smb_connectivity(helpers, host, share, port, username, password);
    });
}

void scan_smb_share_command(framework::Invocation& call, SmbState& state, const std::string& library_id,
                            const std::string& host, std::optional<std::uint16_t> port,
                            const std::string& share, const std::string& username,
                            const std::string& password) {
    // The state's maps are held by handle: the state itself may go before the pool does.
    on_short_lived(call, [=](std::shared_ptr<SmbHelpers> helpers) mutable {
        // The capture copies the whole SmbState, not a reference to it. The copied handle still
        // points to the one shared credential map, so the login that the scan stores is seen by
        // everyone who holds that map.
        return scan_smb_share(std::move(helpers), state, library_id, host, port, share, username, password);
    });
}

} // namespace halvix::commands::smb
