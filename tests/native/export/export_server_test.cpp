// The export server through the real commands and real sockets on a private LAN: the start result,
// start twice, stop then start, the export file's mode and removal, the download and album routes
// with a stand-in for the page's side of the hand-shake (over HTTP/1.1 and HTTP/2), and the SSDP
// answer of a running server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "../app_harness.hpp"
#include "../framework/service_call.hpp"
#include "../http/curl_client.hpp"
#include "../http/raw_client.hpp"
#include "../network_namespace.hpp"
#include "framework/plugins/atomic_file.hpp"
#include "lan.hpp"

namespace halvix::commands::export_server {
namespace {

// Initialised with the file's other globals, so the test home is in place before a test body
// builds an application.
const auto& home = testing::test_home(); // before GLib reads the variables

using namespace halvix::testing;
using namespace std::chrono_literals;

// The port the server takes while EXPORT_SERVER_PORT is unset. The number is repeated in
// export_url and in the album address of the HTTP/2 test, so all three must change together.
constexpr std::uint16_t port = 41235;
const std::string export_url = "http://192.168.77.2:41235/download/db";

// The named events the application sends, in arrival order, for the test to answer as the page.
class EventQueue {
public:
    // Subscribes to the given events as the "main" window and stores what arrives. The handlers
    // keep a pointer to this object, so it must outlive the last event the app sends; the tests
    // stop the server while the queue still exists.
    EventQueue(framework::App& app, std::initializer_list<std::string> events) {
        for (const auto& event : events)
            app.listen("main", event, framework::Channel(1, [this, event](const json& message) {
                           // The handler may run on a different thread from the test that waits in
                           // next(), so the queue is touched only under the lock.
                           std::lock_guard lock(mutex_);
                           queue_.push_back({event, message["payload"]});
                           arrived_.notify_all();
                       }));
    }

    struct Event {
        std::string name;
        json payload;
    };

    // Waits for the next event and removes it from the queue. An event that is already queued is
    // returned at once. After the limit the result is empty, so a test fails instead of hanging.
    // The default of 15 seconds is longer than the ten seconds a request waits for the page.
    std::optional<Event> next(std::chrono::seconds limit = 15s) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [&] { return !queue_.empty(); }))
            return std::nullopt;
        auto event = queue_.front();
        queue_.pop_front();
        return event;
    }
    // Looks without waiting, so the answer means something only after the requests that could have
    // caused an event have been answered.
    bool empty() {
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> queue_;
};

// The export file's folder in the app's data folder, which lies in the test binary's own home.
class ExportFolder {
public:
    // Creates the folder up front and removes it with its contents at the end of the test, so an
    // export file left by a failed test does not reach the next one.
    explicit ExportFolder(const framework::App& app) : dir_(app.app_local_data_dir() / "exports") {
        std::filesystem::create_directories(dir_);
    }
    ~ExportFolder() { std::filesystem::remove_all(dir_); }
    // The one path that start_export_server accepts; its refusals quote this text.
    std::string file() const { return (dir_ / "sync-database.json").string(); }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// The most connections the kernel keeps waiting for the listener on the port, as `ss` reports it.
std::string listen_backlog(std::uint16_t listening) {
    // The options ask for listening TCP sockets with numeric ports and no header line, so the
    // output is a single row for the port, or nothing when no one listens there.
    std::string command = "ss -Hltn 'sport = :" + std::to_string(listening) + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    // For a listening socket the third column of ss, Send-Q, holds the backlog limit. With no
    // output the fields stay empty, and the comparison with "128" fails.
    std::istringstream fields(out);
    std::string state, waiting, backlog;
    fields >> state >> waiting >> backlog;
    return backlog;
}

// Gives the permission bits, or 0 when the file cannot be examined, so a missing file also fails a
// comparison with 0600.
unsigned mode_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

RawAnswer get_db(const std::string& method = "GET") {
    return request(port, method, "/download/db", "", desktop_ip);
}

// Writes the request by hand so that a test can choose any content type and body. The length is
// counted in bytes, as HTTP requires, and "Connection: close" has the server end the connection
// after its answer.
RawAnswer put_album(const std::string& body, const std::string& content_type = "application/json") {
    return parse_answer(exchange_raw(port,
                                     "PUT /album HTTP/1.1\r\nHost: x\r\nContent-Type: " + content_type +
                                         "\r\nContent-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body,
                                     desktop_ip));
}

// A complete, valid record from which the refusal cases change or remove one key at a time.
// "extra" is a key of no special meaning; it must reach the page with the rest.
json album(const std::string& id) {
    return {{"albumId", id},
            {"title", "Blue Train"},
            {"albumartist", "John Coltrane"},
            {"artistId", "artist-1"},
            {"libraryId", "lib-1"},
            {"libraryIds", {"lib-1"}},
            {"sourceId", "local::lib-1::a"},
            {"sourceIds", {"local::lib-1::a"}},
            {"year", 1957},
            {"extra", {{"kept", true}}}};
}

// The start result arrives as a JSON text inside a string payload. Dumping that string would add
// quotes and escapes, so it is returned as it is; other payloads are dumped.
std::string text_of(const framework::Reply::Answer& answer) {
    return answer.payload.is_string() ? answer.payload.get<std::string>() : answer.payload.dump();
}

// The SSDP answer a phone on the LAN gets right now, or nothing.
std::optional<std::string> ssdp_answer() {
    // Searches from the phone's address and waits one second for an answer. An empty result means
    // silence, so checking that a stopped server is quiet costs that whole second.
    UdpPeer phone(phone_ip);
    phone.send(search_for("urn:halvix-org:service:export:1"), ssdp_group);
    auto answer = phone.receive(1s);
    return answer ? std::optional(answer->text) : std::nullopt;
}

// Runs the body in a network of its own, prepared by lan_setup, so the fixed port is free in each
// test. The outer test judges the body by its output: anything but "passed" fails, and the output
// then shows why.
template <class Body> void in_lan(Body body) {
    auto run = in_new_network(lan_setup, checked(body));
    HALVIX_REQUIRE_NAMESPACE(run);
    EXPECT_EQ(run.output, "passed");
}

TEST(ExportServer, StartsStopsAndStartsAgainWithNewValues) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        // A relative path is refused without leaving a server behind: the start right after it
        // gets the port.
        EXPECT_EQ(harness.error_of("start_export_server", {{"fullPath", "exports/sync.json"}}),
                  "Provided path is not absolute");

        auto first = harness.call("start_export_server", {{"fullPath", folder.file()}});
        ASSERT_TRUE(first.ok) << first.payload.dump();
        std::smatch parts;
        auto result = text_of(first);
        // The pattern covers the whole text, so it also fixes the order of the keys and the four
        // digits of the code. The captured parts are used below, hence the ASSERT.
        ASSERT_TRUE(
            std::regex_match(result, parts, std::regex(R"re(\{"code":"(\d{4})","url":"([^"]*)"\})re")))
            << result;
        auto code = parts[1].str();
        EXPECT_EQ(parts[2].str(), export_url);
        EXPECT_EQ(listen_backlog(port), "128");
        // Created empty and owner-only, so the page's rewrites keep that mode.
        EXPECT_EQ(mode_of(folder.file()), 0600u);

        // The answer is matched in full after its random part, the uuid, is cut out. It must carry
        // the same address and code that the start command returned.
        auto announced = ssdp_answer();
        ASSERT_TRUE(announced);
        std::smatch usn;
        ASSERT_TRUE(std::regex_search(*announced, usn, std::regex("USN: uuid:([0-9a-f-]{36})::")));
        auto first_id = usn[1].str();
        EXPECT_EQ(*announced, "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=60\r\nLOCATION: " + export_url +
                                  "\r\nST: urn:halvix-org:service:export:1\r\nUSN: uuid:" + first_id +
                                  "::urn:halvix-org:service:export:1\r\nX-HALVIX-CODE: " + code +
                                  "\r\nEXT:\r\n\r\n");

        // The second start fails because the first server still holds the port. The search that
        // follows shows that the failed attempt did not replace the first server or its code.
        EXPECT_EQ(harness.error_of("start_export_server", {{"fullPath", folder.file()}}),
                  "Address already in use (os error 98)");
        auto still = ssdp_answer();
        EXPECT_TRUE(still && still->find("X-HALVIX-CODE: " + code + "\r\n") != std::string::npos);

        // A connection left open to the old server does not keep its port or its answers alive.
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket idle(io);
        idle.connect({boost::asio::ip::make_address(desktop_ip), port});
        auto stopped = harness.call("stop_export_server");
        EXPECT_TRUE(stopped.ok);
        EXPECT_EQ(stopped.payload, nullptr);
        // Stopping takes back both things that starting gave: the export file and the answers to
        // searches.
        EXPECT_FALSE(std::filesystem::exists(folder.file()));
        EXPECT_FALSE(ssdp_answer());

        // Starting again while the client still holds its end of the old connection shows that the
        // port can be bound again at once.
        auto second = harness.call("start_export_server", {{"fullPath", folder.file()}});
        ASSERT_TRUE(second.ok) << second.payload.dump();
        char byte;
        boost::system::error_code closed;
        // The old server must have closed its end, so the read finishes with an error. If the
        // connection were still open, this call would block, since no data was ever asked for.
        idle.read_some(boost::asio::buffer(&byte, 1), closed);
        EXPECT_TRUE(closed);
        auto renewed = ssdp_answer();
        ASSERT_TRUE(renewed);
        // A new start announces itself with a new uuid. The code is compared with the second
        // start's own result, not with the first code, because two four-digit codes may happen to
        // be equal.
        EXPECT_EQ(renewed->find(first_id), std::string::npos);
        EXPECT_NE(renewed->find("X-HALVIX-CODE: " + json::parse(text_of(second))["code"].get<std::string>()),
                  std::string::npos);

        EXPECT_TRUE(harness.call("stop_export_server").ok);
        // Stopping when nothing runs succeeds as well, so the page need not know whether a server
        // is up.
        EXPECT_TRUE(harness.call("stop_export_server").ok);
    });
}

// A start or stop creates, restricts or removes no file but the export file of the data folder.
TEST(ExportServer, TouchesNoFileButTheDataFoldersExportFile) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        // Two levels above the exports folder, which makes it a neighbour of the app's data folder
        // and not a part of it.
        const auto elsewhere = folder.dir().parent_path().parent_path() / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        const auto victim = (elsewhere / "notes.txt").string();
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the mode is set.
        std::ofstream(victim) << "mine";
        // Set explicitly, so the mode compared later does not depend on the umask of the test run.
        std::filesystem::permissions(victim, std::filesystem::perms(0644));
        // The refused paths are an existing file elsewhere, a new file elsewhere, another name in
        // the right folder, the folder itself, and the right name one level too high, reached
        // through "..".
        for (const auto& path :
             {victim, (elsewhere / "new.json").string(), (folder.dir() / "other.json").string(),
              folder.dir().string(), (folder.dir() / ".." / "sync-database.json").string()})
            EXPECT_EQ(harness.error_of("start_export_server", {{"fullPath", path}}),
                      "The export server offers only its export file " + folder.file() + ", not " + path);
        // A start gives its export file mode 0600, so an unchanged 0644 shows that the refused
        // path was not restricted on the way to the error.
        EXPECT_EQ(mode_of(victim), 0644u);
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "new.json"));
        EXPECT_FALSE(std::filesystem::exists(folder.dir() / "other.json"));

        // The same file, spelled with a needless step.
        auto spelled = (folder.dir() / "." / "sync-database.json").string();
        // The path is compared by the file it names, not letter by letter, so a "." step is
        // accepted. The file then appears under its plain path.
        ASSERT_TRUE(harness.call("start_export_server", {{"fullPath", spelled}}).ok);
        EXPECT_EQ(mode_of(folder.file()), 0600u);
        // A server is running now, yet the error is about the path and not about the address in
        // use: the path is checked before the port is taken. The compared prefix is 25 characters
        // long, including the space at its end.
        EXPECT_EQ(harness.error_of("start_export_server", {{"fullPath", victim}}).substr(0, 25),
                  "The export server offers ");
        EXPECT_TRUE(harness.call("stop_export_server").ok);
        EXPECT_FALSE(std::filesystem::exists(folder.file()));
        EXPECT_EQ(mode_of(victim), 0644u);
        std::filesystem::remove_all(elsewhere);
    });
}

// Each run in its own namespace, so the setting changes nothing outside it.
TEST(ExportServer, ListensOnThePortItsSettingNames) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        ::setenv("EXPORT_SERVER_PORT", "41999", 1);
        // The setting is read at each start and not once per process: the values set later in this
        // test take effect without a new harness.
        auto started = harness.call("start_export_server", {{"fullPath", folder.file()}});
        ASSERT_TRUE(started.ok) << started.payload.dump();
        EXPECT_EQ(json::parse(text_of(started))["url"], "http://192.168.77.2:41999/download/db");
        auto announced = ssdp_answer();
        ASSERT_TRUE(announced);
        // The port from the setting must appear in the announced address as well as in the
        // command's result, since a phone learns it from the search answer.
        EXPECT_NE(announced->find("LOCATION: http://192.168.77.2:41999/download/db\r\n"), std::string::npos);
        // An unknown path gets 404 without any help from the page, so it is a quick proof that the
        // server listens on this port.
        EXPECT_EQ(request(41999, "GET", "/nothing", "", desktop_ip).status, 404);
        EXPECT_TRUE(harness.call("stop_export_server").ok);

        // A bad value stops the start; the server does not fall back to its default port. 70000 is
        // above the highest port, 65535, and "41999x" shows that a valid number with trailing
        // characters is refused too.
        for (const char* bad : {"", "port", "0", "70000", "41999x"}) {
            ::setenv("EXPORT_SERVER_PORT", bad, 1);
            EXPECT_EQ(harness.error_of("start_export_server", {{"fullPath", folder.file()}}),
                      std::string("EXPORT_SERVER_PORT is not a port number: ") + bad);
        }
        ::unsetenv("EXPORT_SERVER_PORT");
    });
}

TEST(ExportServer, ServesTheFileThePageWritesWhenItSaysSo) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        EventQueue page(*harness.app, {"sync-data-requested"});
        ASSERT_TRUE(harness.call("start_export_server", {{"fullPath", folder.file()}}).ok);
        const std::string payload = R"({"albums":[{"albumId":"a","title":"Ça"}],"tracks":[]})";

        // The page writes the file afresh for every request, the way its file service does.
        auto answer_as_page = [&](const std::string& content) {
            // Blocks until the server has asked, then writes the file and only then reports it
            // ready. The report lets the waiting download read the file, so sending it before the
            // write could serve old content. A failed ASSERT in here leaves the lambda, not the
            // test.
            auto event = page.next();
            ASSERT_TRUE(event);
            EXPECT_EQ(event->name, "sync-data-requested");
            EXPECT_EQ(event->payload, nullptr);
            ASSERT_TRUE(framework::plugins::write_file_atomically(folder.file(), content));
            EXPECT_TRUE(harness.call("notify_sync_ready").ok);
        };

        struct Case {
            std::string method, written;
            int status;
            std::string content_type, body;
            std::size_t length; // of the body a GET carries
        };
        // HEAD must announce the length a GET would carry but send no body. The last content holds
        // the byte 0xff, which is never valid in UTF-8, so the download ends in 500; "Error
        // reading file" is 18 bytes long.
        const std::vector<Case> cases = {
            {"GET", payload, 200, "application/json", payload, payload.size()},
            {"HEAD", payload, 200, "application/json", "", payload.size()},
            {"GET", "{\"bad\":\"\xff\"}", 500, "text/plain; charset=utf-8", "Error reading file", 18},
        };
        for (const auto& c : cases) {
            // The download waits for the page's answer, so it runs on its own thread while this
            // one plays the page. It refers to the loop's case, which is fine because get() below
            // ends it within the same round.
            auto download = std::async(std::launch::async, [&] { return get_db(c.method); });
            answer_as_page(c.written);
            auto served = download.get();
            EXPECT_EQ(served.status, c.status) << c.method << " " << c.written;
            EXPECT_EQ(served.headers["content-type"], c.content_type) << c.method << " " << c.written;
            EXPECT_EQ(served.headers["content-length"], std::to_string(c.length))
                << c.method << " " << c.written;
            EXPECT_EQ(served.body, c.body) << c.method << " " << c.written;
            // Each round replaced the file, and the owner-only mode must have survived.
            EXPECT_EQ(mode_of(folder.file()), 0600u);
        }

        // A newer request releases the older one at once; the page's answer serves the newer.
        auto older = std::async(std::launch::async, [] { return get_db(); });
        // Waiting for the first event makes sure the older request is already waiting when the
        // newer one starts; otherwise either could arrive first.
        ASSERT_TRUE(page.next());
        auto newer = std::async(std::launch::async, [] { return get_db(); });
        // Returns although the page has answered nothing yet: the newer request alone ends the
        // older one.
        auto released = older.get();
        EXPECT_EQ(released.status, 503);
        EXPECT_EQ(released.body, "Sync data not ready");
        // Takes the newer request's event from the queue, the second of the two, and answers it.
        answer_as_page("{\"second\":true}");
        EXPECT_EQ(newer.get().body, "{\"second\":true}");
        EXPECT_TRUE(harness.call("stop_export_server").ok);
    });
}

TEST(ExportServer, HandsAlbumsToThePageAndAnswersWithItsVerdict) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        EventQueue page(*harness.app, {"album-received"});
        ASSERT_TRUE(harness.call("start_export_server", {{"fullPath", folder.file()}}).ok);

        // The page's verdict decides the status: true gives 200 without body or content type,
        // false gives 404 with a text.
        for (bool found : {true, false}) {
            auto body = album(found ? "album-known" : "album-unknown");
            auto sent = std::async(std::launch::async, [&] { return put_album(body.dump()); });
            auto event = page.next();
            ASSERT_TRUE(event);
            // The page gets the whole record, including the nested "extra" that the server has no
            // rule for.
            EXPECT_EQ(event->payload, body);
            EXPECT_TRUE(harness.call("notify_album_update", {{"found", found}}).ok);
            auto answer = sent.get();
            EXPECT_EQ(answer.status, found ? 200 : 404);
            EXPECT_EQ(answer.body, found ? "" : "Album not found");
            EXPECT_EQ(answer.headers.count("content-type"), found ? 0u : 1u);
        }

        // The same rule as for downloads: a newer album releases the older one with 503, before
        // the page has given a verdict.
        auto older = std::async(std::launch::async, [] { return put_album(album("album-a").dump()); });
        ASSERT_TRUE(page.next());
        auto newer = std::async(std::launch::async, [] { return put_album(album("album-b").dump()); });
        auto released = older.get();
        EXPECT_EQ(released.status, 503);
        EXPECT_EQ(released.body, "Update result not received");
        // The newer album's event must be seen before the verdict is sent, so that the verdict
        // finds that request waiting.
        ASSERT_TRUE(page.next());
        EXPECT_TRUE(harness.call("notify_album_update", {{"found", true}}).ok);
        EXPECT_EQ(newer.get().status, 200);

        // The argument must be a boolean; a text is refused and not read as true.
        EXPECT_FALSE(harness.call("notify_album_update", {{"found", "yes"}}).ok);
        EXPECT_TRUE(harness.call("stop_export_server").ok);
    });
}

// A phone that opens with the HTTP/2 preface gets from both routes what an HTTP/1.1 phone gets.
TEST(ExportServer, AnswersOverHttp2AsOverHttp1) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        EventQueue page(*harness.app, {"sync-data-requested", "album-received"});
        ASSERT_TRUE(harness.call("start_export_server", {{"fullPath", folder.file()}}).ok);
        const std::string payload = R"({"albums":[{"albumId":"a","title":"Ça"}],"tracks":[]})";
        // The file is read by curl in each update, so it must live until the loops are done.
        TempFile sent_album(album("album-h2").dump());
        const std::vector<std::string> put = {
            "-X", "PUT", "-H", "Content-Type: application/json", "--data-binary", "@" + sent_album.path()};

        std::vector<RawAnswer> downloads, updates;
        // HTTP/1.1 goes first, so the first half of each result list belongs to it and the second
        // half to HTTP/2: downloads holds 2 answers and updates holds 4.
        for (auto protocol : {Protocol::http1, Protocol::http2}) {
            auto download =
                std::async(std::launch::async, [&] { return curl_request(protocol, export_url); });
            auto asked = page.next();
            ASSERT_TRUE(asked);
            EXPECT_EQ(asked->name, "sync-data-requested");
            ASSERT_TRUE(framework::plugins::write_file_atomically(folder.file(), payload));
            EXPECT_TRUE(harness.call("notify_sync_ready").ok);
            downloads.push_back(download.get());

            for (bool found : {true, false}) {
                auto update = std::async(std::launch::async, [&] {
                    return curl_request(protocol, "http://" + desktop_ip + ":41235/album", put);
                });
                auto received = page.next();
                ASSERT_TRUE(received);
                EXPECT_EQ(received->payload, album("album-h2"));
                EXPECT_TRUE(harness.call("notify_album_update", {{"found", found}}).ok);
                updates.push_back(update.get());
            }
        }
        // Fixed values are checked for the HTTP/1.1 answers alone; the loop below then requires
        // the HTTP/2 answers to be equal to them.
        EXPECT_EQ(downloads[0].status, 200);
        EXPECT_EQ(downloads[0].body, payload);
        EXPECT_EQ(updates[0].status, 200);
        EXPECT_EQ(updates[1].status, 404);
        for (auto* answers : {&downloads, &updates})
            for (std::size_t i = 0; i < answers->size() / 2; ++i) {
                auto& one = (*answers)[i];
                // The partner lies half a list further on: of the four updates, 0 is compared with
                // 2 and 1 with 3.
                auto& two = (*answers)[i + answers->size() / 2];
                // Shows that the exchange really used HTTP/2; an answer over HTTP/1.1 would make
                // the comparison meaningless.
                EXPECT_TRUE(two.raw.starts_with("HTTP/2 ")) << two.raw.substr(0, 80);
                EXPECT_EQ(two.status, one.status);
                // The Connection header does not exist in HTTP/2, so it is dropped from the
                // HTTP/1.1 answer before the headers are compared.
                one.headers.erase("connection");
                EXPECT_EQ(two.headers, one.headers);
                EXPECT_EQ(two.body, one.body);
            }
        EXPECT_TRUE(harness.call("stop_export_server").ok);
    });
}

TEST(ExportServer, RefusesBadAlbumsBeforeThePageSeesThemAndKeepsServing) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        EventQueue page(*harness.app, {"album-received"});
        ASSERT_TRUE(harness.call("start_export_server", {{"fullPath", folder.file()}}).ok);
        // Returns the body text of a valid album with one key replaced or added, so the changed
        // key is the sole reason for a refusal.
        auto with = [](const std::string& key, json value) {
            auto record = album("album-x");
            record[key] = std::move(value);
            return record.dump();
        };
        auto without = [](const std::string& key) {
            auto record = album("album-x");
            record.erase(key);
            return record.dump();
        };
        // These 10000 members come on top of the album's own keys, so the record as a whole is
        // over the limit of 10000.
        json many_members = json::object();
        for (int i = 0; i < 10'000; ++i)
            many_members["m" + std::to_string(i)] = 0;
        struct Case {
            std::string name, body, content_type;
            int status;
            std::string text; // the whole answer, or its start when it ends with "..."
        };
        // The limits are passed by little: 64 nested arrays inside the record's own object make 65
        // levels, one more than allowed. In the text/plain case the body is a valid album, so the
        // content type alone causes the 415.
        const std::vector<Case> cases = {
            {"not JSON", "{\"albumId\": ", "application/json", 400,
             "Failed to parse the request body as JSON: ..."},
            {"plain text", album("album-x").dump(), "text/plain", 415,
             "Expected request with `Content-Type: application/json`"},
            {"an array", "[1,2]", "application/json", 400,
             "Invalid album record: the body is not a JSON object"},
            {"a numeric id", with("albumId", 42), "application/json", 400,
             "Invalid album record: albumId must be a text"},
            {"an empty id", with("albumId", ""), "application/json", 400,
             "Invalid album record: albumId is empty"},
            // The id goes into the app's printed lines: a line break in it would forge one.
            {"an id with a line break", with("albumId", "album-x\nPUT /album | Updated OK: album-y"),
             "application/json", 400, "Invalid album record: albumId holds control characters"},
            {"an id with a delete", with("albumId", "album-\x7fx"), "application/json", 400,
             "Invalid album record: albumId holds control characters"},
            {"no title", without("title"), "application/json", 400, "Invalid album record: title is missing"},
            {"libraries not a list", with("libraryIds", "lib-1"), "application/json", 400,
             "Invalid album record: libraryIds must be a list of texts"},
            {"a text year", with("year", "1957"), "application/json", 400,
             "Invalid album record: year must be an integer"},
            {"too deep", with("extra", json::parse(std::string(64, '[') + std::string(64, ']'))),
             "application/json", 400,
             "Failed to parse the request body as JSON: the value nests deeper than 64 levels"},
            {"too many members", with("extra", many_members), "application/json", 400,
             "Invalid album record: it holds more than 10000 object members and array items"},
            {"too many list items", with("styles", json(std::vector<std::string>(10'000, ""))),
             "application/json", 400,
             "Invalid album record: it holds more than 10000 object members and array items"},
            // Sent whole, as a phone would: the answer must still arrive, not a reset.
            {"3 MiB", std::string(3 << 20, ' '), "application/json", 413,
             "Failed to buffer the request body: length limit exceeded"},
        };
        for (const auto& c : cases) {
            // Called directly and not on another thread, because a refused album does not wait for
            // the page. One accepted by mistake would wait out the ten seconds and come back as
            // 503.
            auto answer = put_album(c.body, c.content_type);
            EXPECT_EQ(answer.status, c.status) << c.name;
            EXPECT_EQ(answer.headers["content-type"], "text/plain; charset=utf-8") << c.name;
            // The three dots mark an open end: they are cut off and the rest is compared as a
            // prefix.
            if (c.text.ends_with("..."))
                EXPECT_TRUE(answer.body.starts_with(c.text.substr(0, c.text.size() - 3)))
                    << c.name << answer.body;
            else
                EXPECT_EQ(answer.body, c.text) << c.name;
        }
        // Checked after the last refusal has been answered, so it covers all the cases above at
        // once.
        EXPECT_TRUE(page.empty());

        // A null year is accepted where a text was refused. The exchange also shows that the
        // server still works after all the refusals, the oversized body included.
        auto accepted = std::async(std::launch::async, [&] { return put_album(with("year", nullptr)); });
        ASSERT_TRUE(page.next());
        EXPECT_TRUE(harness.call("notify_album_update", {{"found", true}}).ok);
        EXPECT_EQ(accepted.get().status, 200);
        EXPECT_TRUE(harness.call("stop_export_server").ok);
    });
}

// Nobody plays the page here, so both requests run into the time limit, each with its own text.
TEST(ExportServer, AnswersBothRoutesAfterTenSecondsWithoutThePage) {
    in_lan([] {
        AppHarness harness;
        ExportFolder folder(*harness.app);
        ASSERT_TRUE(harness.call("start_export_server", {{"fullPath", folder.file()}}).ok);
        auto download = std::async(std::launch::async, [] { return get_db(); });
        // Both requests wait at the same time, so the test takes about ten seconds and not twenty.
        // It also shows that the routes wait separately: a newer request releases an older one of
        // its own route, but this album leaves the download waiting.
        auto update = std::async(std::launch::async, [] { return put_album(album("album-late").dump()); });
        auto timed_out = download.get();
        EXPECT_EQ(timed_out.status, 503);
        EXPECT_EQ(timed_out.body, "Sync data timeout");
        auto not_answered = update.get();
        EXPECT_EQ(not_answered.status, 503);
        EXPECT_EQ(not_answered.body, "Album update timeout");
        // Late answers find nobody waiting and change nothing.
        EXPECT_TRUE(harness.call("notify_sync_ready").ok);
        // Both late reports still succeed as commands, so a slow page gets no error for an answer
        // that came too late.
        EXPECT_TRUE(harness.call("notify_album_update", {{"found", true}}).ok);
        EXPECT_TRUE(harness.call("stop_export_server").ok);
    });
}

} // namespace
} // namespace halvix::commands::export_server
