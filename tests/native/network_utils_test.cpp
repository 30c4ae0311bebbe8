// Address ordering and LAN address choice, on fixed lists and on real interfaces in a private
// network namespace.
#include <gtest/gtest.h>

#include "network_namespace.hpp"
#include "network_utils.hpp"

namespace halvix::network_utils {
namespace {

using testing::in_new_network;

// Keeps order and repeats, since sorting and dropping them is what the tests check. make_address
// throws on malformed text, so a mistyped row fails its test.
std::vector<address> parse(const std::vector<std::string>& texts) {
    std::vector<address> addresses;
    for (const auto& text : texts)
        addresses.push_back(boost::asio::ip::make_address(text));
    return addresses;
}

// Sorts before choosing, so "first within a class" means the lowest address. The error text takes
// the place of the address, which lets one expected string cover both outcomes.
std::string lan_ip_text(const std::vector<std::string>& texts) {
    auto ip = choose_lan_ip(sorted_unique(parse(texts)));
    return ip ? ip->to_string() : ip.error();
}

// Puts a comma before each text but the first: "::1" and "fe80::1" give "::1,fe80::1", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts)
        out += (out.empty() ? "" : ",") + text;
    return out;
}

TEST(SortedUnique, PutsIpv4FirstThenOrdersByValueAndDropsRepeats) {
    struct Case {
        std::vector<std::string> in, out;
    };
    for (const auto& c : std::vector<Case>{
             {{}, {}},
             {{"192.168.1.5", "10.0.0.10", "10.0.0.2"}, {"10.0.0.2", "10.0.0.10", "192.168.1.5"}},
             {{"::1", "192.168.1.20", "fe80::1", "127.0.0.1"},
              {"127.0.0.1", "192.168.1.20", "::1", "fe80::1"}},
             {{"10.0.0.3", "10.0.0.3", "::1", "::1"}, {"10.0.0.3", "::1"}},
             {{"fe80::2", "2001:db8::1", "fe80::10"}, {"2001:db8::1", "fe80::2", "fe80::10"}},
             {{"255.255.255.255", "::"}, {"255.255.255.255", "::"}},
         }) {
        EXPECT_EQ(address_texts(sorted_unique(parse(c.in))), c.out) << joined(c.in);
    }
}

TEST(ChooseLanIp, PrefersTheClassesInOrderAndTheFirstWithinAClass) {
    struct Case {
        std::vector<std::string> addresses;
        std::string chosen;
    };
    for (const auto& c : std::vector<Case>{
             {{"10.1.2.3", "172.20.0.5", "192.168.1.20"}, "192.168.1.20"},
             {{"10.0.0.9", "10.0.0.3"}, "10.0.0.3"},
             {{"172.31.255.1", "10.0.0.1"}, "172.31.255.1"},
             {{"172.16.0.1", "172.16.0.0"}, "172.16.0.0"},
             {{"127.0.0.1", "::1", "fe80::1", "10.4.4.4"}, "10.4.4.4"},
             {{"172.15.0.1", "172.32.0.1"}, "No LAN IP found"},
             {{"203.0.113.7"}, "No LAN IP found"},
             {{"127.0.0.1", "::1"}, "No LAN IP found"},
             {{"169.254.3.4"}, "No LAN IP found"},
             {{"fd00::2", "::ffff:192.168.1.1"}, "No LAN IP found"},
             {{}, "No LAN IP found"},
         }) {
        EXPECT_EQ(lan_ip_text(c.addresses), c.chosen) << joined(c.addresses);
    }
}

// Runs on the machine's own interfaces, whose other addresses are unknown, so it checks properties
// of the list instead of its full text. It needs a loopback interface that holds 127.0.0.1.
TEST(ListIps, ListsLoopbackOfThisMachineOnceInOrder) {
    auto ips = list_ips();
    ASSERT_TRUE(ips) << ips.error();
    auto texts = address_texts(*ips);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "127.0.0.1"), 1);
    // Sorting again changes nothing only if the list is already in order and without repeats.
    EXPECT_EQ(sorted_unique(*ips), *ips);
    auto raw = interface_addresses();
    ASSERT_TRUE(raw);
    // The interfaces are read a second time here, so the comparison relies on the addresses
    // staying the same between the two calls.
    EXPECT_EQ(sorted_unique(*raw), *ips);
}

// lo, and a veth pair: v0 with a private IPv4 and a link-local IPv6 address, v1 with a second
// private address and the default route.
const std::string two_links = "set -e\n"
                              "ip link set lo up\n"
                              "ip link add v0 type veth peer name v1\n"
                              "ip link set v0 addrgenmode none\n"
                              "ip link set v1 addrgenmode none\n"
                              "ip addr add 192.168.1.20/24 dev v0\n"
                              "ip addr add fe80::1/64 dev v0 nodad\n"
                              "ip addr add 10.0.0.3/24 dev v1\n"
                              "ip link set v0 up\n"
                              "ip link set v1 up\n"
                              "ip route add default via 10.0.0.1 dev v1\n";

// The prefix keeps a failure from being taken for an address when several results share one output
// string.
std::string result_text(const std::expected<address_v4, std::string>& ip) {
    return ip ? ip->to_string() : "error: " + ip.error();
}

TEST(NetworkUtils, AnswersFromTheRealInterfacesOfANamespace) {
    // The lambda runs in a forked child, whose memory the parent never sees, so the three answers
    // travel back as one string separated by "|". The setup turns off generated link-local
    // addresses, which keeps the expected list fixed.
    auto probe = in_new_network(two_links, [] {
        auto ips = list_ips();
        return (ips ? joined(address_texts(*ips)) : ips.error()) + "|" + result_text(get_lan_ip()) + "|" +
               result_text(get_local_ip());
    });
    HALVIX_REQUIRE_NAMESPACE(probe);
    // A status of 3 means a setup command failed, 4 that the output could not be written, and -1
    // that no normal exit was seen.
    ASSERT_EQ(probe.status, 0);
    // The routing table picks v1's address for outgoing traffic although v0's is the preferred LAN one.
    EXPECT_EQ(probe.output, "10.0.0.3,127.0.0.1,192.168.1.20,::1,fe80::1|192.168.1.20|10.0.0.3");
}

TEST(NetworkUtils, ListsAnAddressHeldByTwoInterfacesOnce) {
    auto probe = in_new_network("set -e\n"
                                "ip link add v0 type veth peer name v1\n"
                                "ip link set v0 addrgenmode none\n"
                                "ip link set v1 addrgenmode none\n"
                                "ip addr add 10.0.0.3/24 dev v0\n"
                                "ip addr add 10.0.0.3/24 dev v1\n"
                                "ip addr add fe80::7/64 dev v0 nodad\n"
                                "ip addr add fe80::7/64 dev v1 nodad\n",
                                [] {
                                    auto ips = list_ips();
                                    return ips ? joined(address_texts(*ips)) : ips.error();
                                });
    HALVIX_REQUIRE_NAMESPACE(probe);
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "10.0.0.3,fe80::7");
}

TEST(NetworkUtils, ReportsTheRoutingFailureWithoutARoute) {
    // With lo alone there is no route to an outside address, so get_local_ip reports the system's
    // text. get_lan_ip fails for another reason: loopback addresses are not LAN candidates.
    auto probe = in_new_network("ip link set lo up",
                                [] { return result_text(get_local_ip()) + "|" + result_text(get_lan_ip()); });
    HALVIX_REQUIRE_NAMESPACE(probe);
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "error: Network is unreachable|error: No LAN IP found");
}

} // namespace
} // namespace halvix::network_utils
