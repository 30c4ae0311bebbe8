// The raw SSDP scan through the real command: a MiniDLNA and a scripted device on the private LAN
// answer its search, and a host without a route makes the send fail. The header reading and the
// event's JSON text are checked on their own in tables.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "../app_harness.hpp"
#include "../network_namespace.hpp"
#include "commands/export/ssdp_raw_scan.hpp"
#include "lan.hpp"

namespace halvix::commands::export_server {
namespace {

using namespace halvix::testing;
using namespace std::chrono_literals;

// A header that is absent comes back as an empty string, just like one with an empty value, so the
// rows can't tell the two apart.
TEST(ReadSsdpResponse, PicksTheFourHeadersByNameInAnyCase) {
    struct Case {
        std::string name, datagram;
        std::string location, search_target, server, usn;
    };
    const std::vector<Case> cases = {
        {"a device's answer",
         "HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.5:8200/rootDesc.xml\r\nST: upnp:rootdevice\r\n"
         "SERVER: Linux UPnP/1.0 Test/1\r\nUSN: uuid:abc::upnp:rootdevice\r\n\r\n",
         "http://10.0.0.5:8200/rootDesc.xml", "upnp:rootdevice", "Linux UPnP/1.0 Test/1",
         "uuid:abc::upnp:rootdevice"},
        {"names in other cases, blanks around the colon",
         "HTTP/1.1 200 OK\r\nLocation : http://a:1/x\r\nst:\tX\r\n  Server  :  S  \r\nusn:U\r\n",
         "http://a:1/x", "X", "S", "U"},
        {"only a location", "HTTP/1.1 200 OK\r\nlocation: http://a/\r\n", "http://a/", "", "", ""},
        {"the later of two", "LOCATION: http://first/\r\nLOCATION: http://second/\r\n", "http://second/", "",
         "", ""},
        {"Unicode blanks trimmed", "LOCATION:\u00a0\u3000http://a/\u2003\r\n", "http://a/", "", "", ""},
        {"an empty location", "HTTP/1.1 200 OK\r\nLOCATION: \r\nST: x\r\n", "", "x", "", ""},
        {"line feeds alone make one line", "HTTP/1.1 200 OK\nLOCATION: http://a/\nST: x\n", "", "", "", ""},
        {"a lone carriage return does not end a line", "ST: a\rLOCATION: http://b/\r\n", "",
         "a\rLOCATION: http://b/", "", ""},
        {"the first line is read like the others", "LOCATION: http://c/\r\nHTTP/1.1 200 OK\r\n", "http://c/",
         "", "", ""},
    };
    for (const auto& c : cases) {
        auto response = read_ssdp_response(c.datagram);
        EXPECT_EQ(response.location, c.location) << c.name;
        EXPECT_EQ(response.search_target, c.search_target) << c.name;
        EXPECT_EQ(response.server, c.server) << c.name;
        EXPECT_EQ(response.usn, c.usn) << c.name;
    }
}

TEST(SsdpResponseJson, IsCompactInItsOrderWithTheShortestEscapes) {
    EXPECT_EQ(ssdp_response_json({"http://a:1/x", "upnp:rootdevice", "S\"\\\b\t\n\f\r\x01\x1f\x7f", "é→𝄞"}),
              "{\"location\":\"http://a:1/x\",\"search_target\":\"upnp:rootdevice\","
              "\"server\":\"S\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\",\"usn\":\"é→𝄞\"}");
}

// The events of one kind that the application sends to its listeners.
struct EventLog {
    // Guards payloads, so that the channel's callback and taken() may run on different threads.
    std::mutex mutex;
    std::vector<framework::json> payloads;

    // The callback holds a pointer to this log, so the log must stay alive for as long as an event
    // can reach it.
    void listen(framework::App& app, const std::string& event) {
        app.listen("main", event, framework::Channel(1, [this](const framework::json& message) {
                       std::lock_guard lock(mutex);
                       payloads.push_back(message["payload"]);
                   }));
    }
    // Returns a copy of what has arrived so far. It neither waits for events nor clears the log,
    // so call it once the command under test has returned.
    std::vector<framework::json> taken() {
        std::lock_guard lock(mutex);
        return payloads;
    }
};

// A MiniDLNA on the phone's link, ended with the probe that started it.
class MiniDlna {
public:
    // Writes the configuration into a directory named after the process id, then forks and turns
    // the child into the server. The constructor doesn't wait for the server to come up; ready()
    // does that.
    MiniDlna() {
        auto dir = std::filesystem::temp_directory_path() / ("halvix-minidlna-" + std::to_string(getpid()));
        dir_ = dir;
        std::filesystem::create_directories(dir / "media");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child can read it.
        std::ofstream(dir / "minidlna.conf")
            << "port=8200\nnetwork_interface=p0\nmedia_dir=A," << (dir / "media").string()
            << "\ndb_dir=" << dir.string() << "\nlog_dir=" << dir.string()
            << "\ninotify=no\nfriendly_name=Test Media\n";
        pid_ = fork();
        if (pid_ == 0) {
            // Has the kernel kill the child when the thread that forked it ends, so a probe that
            // dies without running the destructor leaves no server behind. The setting survives
            // the exec below.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execlp("minidlnad", "minidlnad", "-S", "-f", (dir / "minidlna.conf").c_str(), "-P",
                   (dir / "minidlna.pid").c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails, for instance when minidlnad is not installed. _exit
            // skips the exit handlers and stdio buffers copied from the parent; ready() then runs
            // out of attempts and returns false.
            _exit(127);
        }
    }
    // The wait comes before the removal because the server keeps its database and logs in this
    // directory until it has exited. It also reaps the child.
    ~MiniDlna() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(dir_);
    }

    // True once its HTTP port accepts connections; by then its SSDP socket is listening too.
    bool ready() {
        // A refused connection fails at once, so 100 attempts with 100 ms pauses give the server
        // about ten seconds. A new socket per attempt carries over nothing from a failed connect.
        for (int attempt = 0; attempt < 100; ++attempt) {
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket socket(io);
            boost::system::error_code error;
            socket.connect({boost::asio::ip::make_address_v4(phone_ip), 8200}, error);
            if (!error)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

TEST(StartSsdpRawScan, HandsTheAnswerOfAMediaServerToThePage) {
    auto run =
        in_new_network(lan_setup, checked([] {
                           // The server must be up before the command runs, or the search would go
                           // out with nobody to answer it.
                           MiniDlna server;
                           ASSERT_TRUE(server.ready());
                           AppHarness harness;
                           EventLog responses;
                           responses.listen(*harness.app, "ssdp-response");
                           auto answer = harness.call("start_ssdp_raw_scan");
                           EXPECT_TRUE(answer.ok);
                           EXPECT_EQ(answer.payload, nullptr);
                           // Read without any further wait, so the answers must have been
                           // delivered by the time the call returns.
                           auto events = responses.taken();
                           ASSERT_FALSE(events.empty());
                           // The payload is a JSON string that itself holds JSON text, hence the
                           // second parse.
                           auto first = framework::json::parse(events.front().get<std::string>());
                           // The server names the address it was reached on; both are on this one namespace.
                           EXPECT_TRUE(first["location"].get<std::string>().ends_with(":8200/rootDesc.xml"));
                           EXPECT_EQ(first["search_target"], "upnp:rootdevice");
                           EXPECT_NE(first["server"].get<std::string>().find("MiniDLNA"), std::string::npos);
                           EXPECT_TRUE(first["usn"].get<std::string>().starts_with("uuid:"));
                       }));
    HALVIX_REQUIRE_NAMESPACE(run);
    EXPECT_EQ(run.output, "passed");
}

TEST(StartSsdpRawScan, SendsTheSearchAndPassesOnEveryAnswerWithALocation) {
    auto run = in_new_network(
        lan_setup, checked([] {
            // Bound to the wildcard address because Linux doesn't deliver multicast to a socket
            // bound to a unicast address.
            UdpPeer device("0.0.0.0", 1900, phone_ip);
            device.join_ssdp_group(phone_ip);
            std::optional<UdpPeer::Datagram> search;
            // Answers from a second thread while the call below runs the scan. The socket is bound
            // and has joined the group already, so a search that arrives before receive() waits in
            // its buffer.
            std::thread answering([&] {
                search = device.receive();
                if (!search)
                    return;
                // Of the six replies three get through: the first, the NOTIFY and the repeated
                // first. The others drop out for an empty location, for bare line feeds that hide
                // the header, and for a byte that is not valid UTF-8.
                for (std::string reply :
                     {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.77.3:49152/desc.xml\r\n\r\n",
                      "HTTP/1.1 200 OK\r\nLOCATION: \r\nST: upnp:rootdevice\r\n\r\n",
                      "HTTP/1.1 200 OK\nLOCATION: http://lf.only/\n\n",
                      "HTTP/1.1 200 OK\r\nLOCATION: http://bad/\xff\r\n\r\n",
                      "NOTIFY * HTTP/1.1\r\nLocation: http://second/\r\nUSN: u2\r\n\r\n",
                      "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.77.3:49152/desc.xml\r\n\r\n"})
                    device.send(reply, search->from);
            });
            AppHarness harness;
            EventLog responses;
            responses.listen(*harness.app, "ssdp-response");
            auto answer = harness.call("start_ssdp_raw_scan");
            // Must precede any look at search, which the thread writes. It can't hang on a missing
            // search, since receive() gives up after five seconds.
            answering.join();
            EXPECT_TRUE(answer.ok);
            ASSERT_TRUE(search);
            EXPECT_EQ(search->text,
                      "M-SEARCH * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nMan: \"ssdp:discover\"\r\n"
                      "ST: upnp:rootdevice\r\nMX: 2\r\n\r\n");
            // The default route leads through d0, so the search carries the desktop's address.
            EXPECT_EQ(search->from.address().to_string(), desktop_ip);
            const std::string plain =
                R"({"location":"http://192.168.77.3:49152/desc.xml","search_target":"","server":"","usn":""})";
            // Compares the payloads as strings, in order of arrival; plain stands at both ends
            // because repeated answers are not merged.
            EXPECT_EQ(responses.taken(),
                      (std::vector<framework::json>{
                          plain, R"({"location":"http://second/","search_target":"","server":"","usn":"u2"})",
                          plain}));
        }));
    HALVIX_REQUIRE_NAMESPACE(run);
    EXPECT_EQ(run.output, "passed");
}

// With only the loopback link up there is no route to the multicast group, so the send fails with
// "Network is unreachable".
TEST(StartSsdpRawScan, ReportsASearchThatCannotBeSentOnceAsEventAndAsError) {
    auto run = in_new_network("ip link set lo up", checked([] {
                                  AppHarness harness;
                                  EventLog errors, responses;
                                  errors.listen(*harness.app, "ssdp-error");
                                  responses.listen(*harness.app, "ssdp-response");
                                  ::testing::internal::CaptureStdout();
                                  auto answer = harness.call("start_ssdp_raw_scan");
                                  auto printed = ::testing::internal::GetCapturedStdout();
                                  const std::string text =
                                      "Failed to send M-SEARCH multicast packet: Network is unreachable";
                                  EXPECT_FALSE(answer.ok);
                                  EXPECT_EQ(answer.payload, text);
                                  // A list of one element, so a second error event would fail the
                                  // test too.
                                  EXPECT_EQ(errors.taken(), std::vector<framework::json>{text});
                                  EXPECT_TRUE(responses.taken().empty());
                                  // The binding line is printed even though the send fails, and it
                                  // is the only output of the call.
                                  EXPECT_EQ(printed, "Multicast: Binding to local interface 0.0.0.0:0\n");
                              }));
    HALVIX_REQUIRE_NAMESPACE(run);
    EXPECT_EQ(run.output, "passed");
}

} // namespace
} // namespace halvix::commands::export_server
