// The SMB helpers of the test process: a set of them for tests that make SMB clients themselves,
// and the helpers that hold a connection to a given server, found by the sockets they hold.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/smb/helper_process.hpp"

namespace halvix::testing {

inline std::shared_ptr<commands::smb::SmbHelpers> suite_helpers() {
    static auto helpers = std::make_shared<commands::smb::SmbHelpers>();
    return helpers;
}

// This process's children that run the helper executable.
inline std::vector<pid_t> helper_children() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(halvix-smb-help") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state != 'Z')
            found.push_back(std::stoi(name));
    }
    return found;
}

// The inode numbers of the process's sockets.
inline std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        auto target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.starts_with("socket:["))
            sockets.insert(target.substr(8, target.size() - 9));
    }
    return sockets;
}

// The helpers with an established TCP connection to the port (the namespace is the suite's own, so
// the port tells the servers apart).
inline std::vector<pid_t> helpers_connected_to(std::uint16_t port) {
    std::vector<pid_t> found;
    for (pid_t pid : helper_children()) {
        auto sockets = socket_inodes(pid);
        std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
        std::string line;
        std::getline(table, line); // the heading
        bool connected = false;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            if (state == "01" && std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) == port &&
                sockets.contains(inode))
                connected = true;
        }
        if (connected)
            found.push_back(pid);
    }
    return found;
}

} // namespace halvix::testing
