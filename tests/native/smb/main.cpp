// The SMB suites run in a network namespace of their own: loopback, where the test's smbd
// listens, and a veth pair whose private address is the machine's LAN address for the proxy.
// The SMB client reads its settings from a home of the suite's own: name look-up by broadcast,
// then by the system resolver, a name cache in that home (the library keeps it in its lock
// directory), and nothing of the machine's own Samba settings.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up && "
                                                  "ip link add hx0 type veth peer name hx1 && "
                                                  "ip addr add 192.168.77.2/24 dev hx0 && "
                                                  "ip link set hx0 up && ip link set hx1 up") != 0) {
        std::fprintf(stderr, "the SMB tests need the right to create a network namespace\n");
        return 1;
    }
    auto home = std::filesystem::temp_directory_path() / ("halvix-smb-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / ".smb");
    std::ofstream(home / ".smb/smb.conf")
        << "[global]\nname resolve order = bcast host\ncache directory = " << (home / ".smb").string()
        << "\nlock directory = " << (home / ".smb").string() << "\n";
    setenv("HOME", home.c_str(), 1);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
