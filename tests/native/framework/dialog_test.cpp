// The dialog service under automation: queued answers for each kind of dialog, the record of what
// they asked, and the file grant a picked file (not a picked folder) carries.
#include "framework/plugins/dialog.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "../app_harness.hpp"
#include "framework/app.hpp"
#include "service_call.hpp"

namespace halvix {
namespace {

namespace fs = std::filesystem;
using framework::json;
using testing::text_of;

const auto& home = testing::test_home(); // before GLib reads the variables

// Each test gets an application that answers dialogs from a queue, and a folder of its own with
// files that no grant covers at the start.
class DialogService : public ::testing::Test {
protected:
    void SetUp() override {
        // The automation service exists only when the application is built under the flag.
        setenv(framework::automation_variable, "1", 1);
        harness = std::make_unique<testing::AppHarness>();
        // Cleared right after the build, so that applications built later in the same process do
        // not come up with the automation service.
        unsetenv(framework::automation_variable);
        // Named after the running test, so a grant or file left by one test cannot affect another.
        outside = home /
                  ("dialogs-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Has to come before the files, because an output stream does not create missing folders.
        // Each stream below is a temporary that closes, and so flushes, at the end of its
        // statement.
        fs::create_directories(outside / "folder");
        std::ofstream(outside / "picked.json") << "{}";
        std::ofstream(outside / "beside.json") << "{}";
        std::ofstream(outside / "folder" / "inside.json") << "{}";
    }

    framework::Reply::Answer call(const std::string& command, json args = json::object()) {
        return harness->call(command, std::move(args));
    }

    // Queues answers for the dialogs that follow, first in, first out. The assertion here returns
    // from this helper alone: a test goes on after a failure, although it is then marked as
    // failed.
    void answer(json answers) {
        ASSERT_TRUE(call("plugin:automation|answer_dialogs", {{"answers", std::move(answers)}}).ok);
    }

    // False for any failure, whether the path is forbidden or the file is missing, so a negative
    // check says most about a file that exists.
    bool readable(const fs::path& file) { return call("plugin:fs|read_text_file", {{"path", file}}).ok; }

    std::unique_ptr<testing::AppHarness> harness;
    fs::path outside;
};

TEST_F(DialogService, EachKindOfDialogTakesTheNextQueuedAnswer) {
    json question = {
        {"message", "Proceed?"}, {"title", "Halvix"}, {"kind", "warning"}, {"buttons", "yes_no"}};
    json info = {{"message", "Done."}, {"title", "Halvix"}, {"kind", "info"}, {"buttons", "ok"}};
    json file_picker = {
        {"multiple", false},
        {"filters", json::array({{{"name", "JSON Database"}, {"extensions", json::array({"json"})}}})}};
    json folder_picker = {{"directory", true}};
    // The button labels and plain booleans are interchangeable: Yes and true both give true, No
    // and false both give false. The null in fifth place goes to the message with a single button,
    // which reports true all the same, while the last null is a folder picker closed without a
    // choice.
    answer({"Yes", "No", true, false, nullptr, "/music/a.json", "/music/folder", nullptr});

    struct Case {
        const char* command;
        json args;
        json expected;
    };
    // The order has to follow the queue above, entry by entry, since an answer is not tied to a
    // kind of dialog.
    for (const auto& c : std::vector<Case>{{"plugin:dialog|message", question, true},
                                           {"plugin:dialog|message", question, false},
                                           {"plugin:dialog|message", question, true},
                                           {"plugin:dialog|message", question, false},
                                           {"plugin:dialog|message", info, true},
                                           {"plugin:dialog|open", file_picker, "/music/a.json"},
                                           {"plugin:dialog|open", folder_picker, "/music/folder"},
                                           {"plugin:dialog|open", folder_picker, nullptr}}) {
        auto reply = call(c.command, c.args);
        ASSERT_TRUE(reply.ok) << c.command << " " << text_of(reply);
        EXPECT_EQ(reply.payload, c.expected) << c.command << " " << c.args.dump();
    }

    // The record holds the kind of dialog and its arguments as they were passed, in the order of
    // the calls: entries 0 to 3 are the questions, 4 the notice, 5 the file picker, 6 and 7 the
    // folder pickers.
    auto answered = call("plugin:automation|answered_dialogs").payload;
    // Ends the test on a wrong count, as the fixed indexes below rely on it.
    ASSERT_EQ(answered.size(), 8u);
    EXPECT_EQ(answered[0], (json{{"dialog", "message"}, {"args", question}}));
    EXPECT_EQ(answered[4], (json{{"dialog", "message"}, {"args", info}}));
    EXPECT_EQ(answered[5], (json{{"dialog", "open"}, {"args", file_picker}}));
    EXPECT_EQ(answered[7], (json{{"dialog", "open"}, {"args", folder_picker}}));
    // Reading the record empties it, so a second read finds nothing.
    EXPECT_EQ(call("plugin:automation|answered_dialogs").payload, json::array());
}

TEST_F(DialogService, APickedFileAloneBecomesReadable) {
    // Establishes that the file is refused before it is picked; otherwise the success further down
    // would prove nothing about the grant.
    EXPECT_FALSE(readable(outside / "picked.json"));
    answer({(outside / "picked.json").string(), (outside / "folder").string()});
    ASSERT_EQ(call("plugin:dialog|open").payload, (outside / "picked.json").string());
    // Returns the folder's path like the file's above, but the directory flag is set and no read
    // access to its contents follows.
    ASSERT_EQ(call("plugin:dialog|open", {{"directory", true}}).payload, (outside / "folder").string());

    EXPECT_TRUE(readable(outside / "picked.json"));
    // The grant covers exactly the picked path: not its neighbour, not a path below it, and
    // nothing inside the picked folder.
    EXPECT_FALSE(readable(outside / "beside.json"));
    EXPECT_FALSE(readable(outside / "picked.json" / "x"));
    EXPECT_FALSE(readable(outside / "folder" / "inside.json"));
}

TEST_F(DialogService, RefusesMalformedFilters) {
    // The wrong type sits one level deeper each time: the list itself, then a filter, then an
    // extension. No answer is queued, so the refusal comes from the arguments and not from a
    // dialog.
    for (const json& filters : {json("json"), json::array({"json"}),
                                json::array({{{"name", "JSON"}, {"extensions", json::array({1})}}})}) {
        auto reply = call("plugin:dialog|open", {{"filters", filters}});
        EXPECT_FALSE(reply.ok) << filters.dump();
        // The backtick after the name is left out on purpose, which lets the text go on with the
        // position of the bad value inside the filters.
        EXPECT_TRUE(text_of(reply).starts_with("invalid args `filters")) << text_of(reply);
    }
}

} // namespace
} // namespace halvix
