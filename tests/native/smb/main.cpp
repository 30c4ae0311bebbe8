// The SMB suites run in a network namespace of their own: loopback, where the test's smbd
// listens, and a veth pair whose private address is the machine's LAN address for the proxy.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up && "
                                                  "ip link add hx0 type veth peer name hx1 && "
                                                  "ip addr add 192.168.77.2/24 dev hx0 && "
                                                  "ip link set hx0 up && ip link set hx1 up") != 0) {
        std::fprintf(stderr, "the SMB tests need the right to create a network namespace\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
