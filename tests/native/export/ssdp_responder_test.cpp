// The SSDP responder on real sockets in a private LAN: which datagrams it answers, the answer
// itself, multicast searches from the phone's link, a flood, and silence once it is aborted.
#include <gtest/gtest.h>

#include <thread>

#include "../network_namespace.hpp"
#include "commands/export/ssdp_responder.hpp"
#include "framework/runtime.hpp"
#include "lan.hpp"

namespace halvix::commands::export_server {
namespace {

using namespace halvix::testing;
using namespace std::chrono_literals;
using udp = boost::asio::ip::udp;

// These values reappear literally in expected_answer, so a change to the port, the id or the code
// has to be made in both places. The code is text, which keeps the leading zeros of 0042.
const ResponderInputs inputs{desktop_ip, 41235, "0b7e4c1a-9d2f-4e55-8a31-6f0c2d9e7b14", "0042"};
// Searches sent here go straight to the desktop's address. The multicast path is exercised
// separately, through ssdp_group.
const udp::endpoint responder(boost::asio::ip::make_address_v4(desktop_ip), 1900);

// Compared as one whole string, so the order of the headers, the line ends and the closing blank
// line are all part of what the tests fix.
const std::string expected_answer =
    "HTTP/1.1 200 OK\r\n"
    "CACHE-CONTROL: max-age=60\r\n"
    "LOCATION: http://192.168.77.2:41235/download/db\r\n"
    "ST: urn:halvix-org:service:export:1\r\n"
    "USN: uuid:0b7e4c1a-9d2f-4e55-8a31-6f0c2d9e7b14::urn:halvix-org:service:export:1\r\n"
    "X-HALVIX-CODE: 0042\r\n"
    "EXT:\r\n"
    "\r\n";

// A search padded so that its byte 2048 is the first half of "é".
std::string cut_inside_a_character() {
    // The prefix is 42 bytes long, so 2005 padding bytes bring the search to 2047. The byte 0xC3
    // then lands at position 2048 and its continuation 0xA9 at 2049. The prefix may change as long
    // as it stays under 2047 bytes; beyond that the unsigned subtraction below would wrap.
    std::string search = "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nX-PAD: ";
    search.append(2047 - search.size(), 'x');
    return search + "\xc3\xa9\r\n\r\n";
}

// An answered case yields two identical answers, its own and that of the search sent after it; an
// ignored case yields one. The loop reads exactly that many, so the cases stay in step with the
// replies.
TEST(SsdpResponder, AnswersExactlyTheSearchesForItsServiceOrForEverything) {
    struct Case {
        std::string name, datagram;
        bool answered;
    };
    // The third entry names another ST and carries ssdp:all in an unrelated header, which shows
    // that the target is looked for in the whole text and not in ST alone. The method, in
    // contrast, has to match in upper case. In the padded entry the target starts after more than
    // 2100 bytes, past what the responder looks at.
    const std::vector<Case> cases = {
        {"its service type", search_for("urn:halvix-org:service:export:1"), true},
        {"ssdp:all", search_for("ssdp:all"), true},
        {"ssdp:all outside ST", "M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\nX-NOTE: ssdp:all\r\n\r\n",
         true},
        {"root devices", search_for("upnp:rootdevice"), false},
        {"lower-case method", "m-search * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false},
        {"NOTIFY", "NOTIFY * HTTP/1.1\r\nNT: urn:halvix-org:service:export:1\r\n\r\n", false},
        {"not UTF-8", "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nX: \xff\xfe\r\n\r\n", false},
        {"truncated", "M-SEAR", false},
        {"empty", "", false},
        {"target past 2048 bytes",
         "M-SEARCH * HTTP/1.1\r\nX-PAD: " + std::string(2100, 'x') + "\r\nST: ssdp:all\r\n", false},
        {"cut inside a character", cut_inside_a_character(), false},
    };
    auto run = in_new_network(lan_setup, checked([&] {
                                  framework::Runtime runtime(2, 1);
                                  auto task = ResponderTask::spawn(runtime.io(), inputs);
                                  UdpPeer phone(phone_ip);
                                  for (const auto& c : cases) {
                                      phone.send(c.datagram, responder);
                                      // A known search after each case: its answer shows the case's answer,
                                      // if any, came first.
                                      phone.send(search_for("ssdp:all"), responder);
                                      // For an ignored case this is already the answer to the
                                      // known search. Its text is not compared, because a wrong
                                      // extra answer would look just the same; such an answer
                                      // shows up as a surplus at the end.
                                      auto first = phone.receive();
                                      ASSERT_TRUE(first) << c.name;
                                      // The second receive takes the answer to the known search
                                      // off the socket, so that the next case does not mistake it
                                      // for its own.
                                      if (c.answered) {
                                          EXPECT_EQ(first->text, expected_answer) << c.name;
                                          // The source address is the kernel's pick: both ends share this
                                          // namespace.
                                          EXPECT_EQ(first->from.port(), 1900) << c.name;
                                          ASSERT_TRUE(phone.receive()) << c.name;
                                      }
                                  }
                                  // A case answered against expectation leaves one reply more than
                                  // the loop has read. This last, short wait is what catches it.
                                  EXPECT_FALSE(phone.receive(200ms));
                                  task->abort();
                              }));
    HALVIX_REQUIRE_NAMESPACE(run);
    // The body's outcome comes back as text, so a failed expectation inside it surfaces here.
    EXPECT_EQ(run.output, "passed");
}

TEST(SsdpResponder, HearsMulticastSearchesFromThePhonesLinkAndSurvivesAFlood) {
    auto run = in_new_network(lan_setup, checked([&] {
                                  framework::Runtime runtime(2, 1);
                                  auto task = ResponderTask::spawn(runtime.io(), inputs);
                                  UdpPeer phone(phone_ip);
                                  // Sent to the group rather than to the desktop's address, so an
                                  // answer needs the responder to have joined the group on the
                                  // phone's link.
                                  phone.send(search_for("urn:halvix-org:service:export:1"), ssdp_group);
                                  auto answer = phone.receive();
                                  // The test for an answer comes first, so a missing one fails the
                                  // expectation instead of reading an empty optional.
                                  EXPECT_TRUE(answer && answer->text == expected_answer);

                                  constexpr int flood = 1000;
                                  // Sending has its own thread so that answers are drained while
                                  // searches still go out. With both on one thread, a thousand
                                  // unread replies would pile up in the phone's receive buffer,
                                  // where UDP drops what does not fit. The pause of 1 ms spaces
                                  // the searches for the same reason.
                                  std::thread sender([&] {
                                      for (int i = 0; i < flood; ++i) {
                                          phone.send(search_for("ssdp:all"), responder);
                                          std::this_thread::sleep_for(1ms);
                                      }
                                  });
                                  int answered = 0;
                                  // Stops at the full count or at the first receive that comes
                                  // back empty, so a lost answer gives a lower count and not an
                                  // endless wait.
                                  while (answered < flood && phone.receive())
                                      ++answered;
                                  // The loop above may end early while searches are still going
                                  // out. Joining first keeps the phone and the captured references
                                  // valid for the thread, and destroying a thread that is still
                                  // joinable would terminate the process.
                                  sender.join();
                                  EXPECT_EQ(answered, flood);

                                  // One more multicast search shows that the group membership, and
                                  // not just the unicast path, outlives the flood.
                                  phone.send(search_for("ssdp:all"), ssdp_group);
                                  EXPECT_TRUE(phone.receive());
                                  task->abort();
                              }));
    HALVIX_REQUIRE_NAMESPACE(run);
    EXPECT_EQ(run.output, "passed");
}

TEST(SsdpResponder, AbortClosesThePortBeforeItReturns) {
    auto run = in_new_network(lan_setup, checked([&] {
                                  framework::Runtime runtime(2, 1);
                                  auto task = ResponderTask::spawn(runtime.io(), inputs);
                                  UdpPeer phone(phone_ip);
                                  phone.send(search_for("ssdp:all"), responder);
                                  // Proves that the responder was up and answering, without which
                                  // the silence checked at the end would mean nothing.
                                  EXPECT_TRUE(phone.receive());
                                  task->abort();
                                  // Binding without any reuse option succeeds only once no socket holds the
                                  // port.
                                  boost::asio::io_context io;
                                  udp::socket exclusive(io, udp::v4());
                                  boost::system::error_code error;
                                  // The overload with an error code turns a port still in use into
                                  // a failed expectation with its message, where the other one
                                  // would throw.
                                  exclusive.bind(udp::endpoint(udp::v4(), 1900), error);
                                  EXPECT_FALSE(error) << error.message();
                                  // Closed before the last search, because this socket would
                                  // otherwise take the datagram itself and the phone would hear
                                  // nothing whatever the responder did.
                                  exclusive.close();
                                  phone.send(search_for("ssdp:all"), responder);
                                  EXPECT_FALSE(phone.receive(300ms));
                              }));
    HALVIX_REQUIRE_NAMESPACE(run);
    EXPECT_EQ(run.output, "passed");
}

} // namespace
} // namespace halvix::commands::export_server
