// A real Samba server for tests and benchmarks: smbd on 127.0.0.1 (or a given address) at a free
// port, with a temporary configuration, a guest share and a share for one user, started in a
// session of its own and stopped by pid (samba-dcerpcd too, by its pid file). Shares: guest
// (guests only), music and media (the one user), and dfs (the one user), a DFS root whose link
// "linked" leads to media of the server at the standard port of the address. Given a NetBIOS name, nmbd
// announces it on the address's network. Frozen, it stops answering as a NAS gone to sleep does; a
// share can be taken away while it runs.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio.hpp>

#include "smb/free_port.hpp"

namespace halvix::testing {

class SambaPeer {
public:
    static constexpr const char* user = "halvixsmb";
    static constexpr const char* password = "pw-halvix";

    struct Options {
        std::string name = "main"; // tells apart the peers of one process
        std::string address = "127.0.0.1";
        std::string netbios_name; // none: NetBIOS stays off
        // Also the standard SMB port, where the SMB client follows a DFS referral to: for one peer
        // of an address only.
        bool standard_port_too = false;
    };

    SambaPeer() : SambaPeer(Options{}) {}
    explicit SambaPeer(Options options)
        : options_(std::move(options)),
          root_(std::filesystem::temp_directory_path() /
                ("halvix-samba-" + std::to_string(getpid()) + "-" + options_.name)) {
        namespace fs = std::filesystem;
        fs::remove_all(root_);
        for (const char* dir : {"priv", "lock", "state", "cache", "pid", "ncalrpc", "binddns", "log", "guest",
                                "music", "media", "dfs"})
            fs::create_directories(root_ / dir);
        port_ = free_port(options_.address);
        std::ofstream(root_ / "smb.conf")
            << "[global]\n"
            << "smb ports = " << port_ << (options_.standard_port_too ? " 445" : "") << "\n"
            << "interfaces = " << (options_.address == "127.0.0.1" ? "lo" : options_.address + "/24")
            << "\nbind interfaces only = yes\n"
            << (options_.netbios_name.empty() ? "disable netbios = yes\n"
                                              : "netbios name = " + options_.netbios_name + "\n")
            << "lock directory = " << (root_ / "lock").string() << "\n"
            << "state directory = " << (root_ / "state").string() << "\n"
            << "cache directory = " << (root_ / "cache").string() << "\n"
            << "private dir = " << (root_ / "priv").string() << "\n"
            << "pid directory = " << (root_ / "pid").string() << "\n"
            << "ncalrpc dir = " << (root_ / "ncalrpc").string() << "\n"
            << "binddns dir = " << (root_ / "binddns").string() << "\n"
            << "log file = " << (root_ / "log").string() << "/%m.log\n"
            << "passdb backend = tdbsam:" << (root_ / "priv/passdb.tdb").string() << "\n"
            << "server min protocol = SMB2_02\nmap to guest = Bad User\n"
            << "load printers = no\nprinting = bsd\nprintcap name = /dev/null\n"
            << "disable spoolss = yes\n"
            << "[guest]\npath = " << (root_ / "guest").string() << "\nguest ok = yes\nread only = yes\n"
            << "[music]\npath = " << (root_ / "music").string() << "\nvalid users = " << user
            << "\nread only = yes\n"
            << "[media]\npath = " << (root_ / "media").string() << "\nvalid users = " << user
            << "\nread only = yes\n"
            << "[dfs]\npath = " << (root_ / "dfs").string() << "\nmsdfs root = yes\nvalid users = " << user
            << "\nread only = yes\n";
        fs::create_symlink("msdfs:" + options_.address + "\\media", root_ / "dfs" / "linked");
        shell(std::string("id ") + user + " >/dev/null 2>&1 || useradd -M " + user + " 2>/dev/null || id " +
              user + " >/dev/null");
        shell(std::string("printf '") + password + "\\n" + password + "\\n' | smbpasswd -c " + config() +
              " -a -s " + user + " >/dev/null");
        start();
    }

    ~SambaPeer() {
        stop();
        std::filesystem::remove_all(root_);
    }

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return options_.address; }
    std::filesystem::path share_dir(const std::string& share) const { return root_ / share; }

    // Writes a file below a share (folders made as needed) readable by the server.
    void put(const std::string& share, const std::string& relative, const std::string& bytes) const {
        auto path = root_ / share / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        open_shares();
    }

    void start() {
        open_shares();
        smbd_ = spawn("smbd", "smbd.out");
        if (!options_.netbios_name.empty())
            nmbd_ = spawn("nmbd", "nmbd.out");
        for (int i = 0; i < 200; ++i) {
            if (accepts())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::ifstream log(root_ / "smbd.out");
        throw std::runtime_error("smbd did not start: " +
                                 std::string(std::istreambuf_iterator<char>(log), {}));
    }

    // The share is taken out of the configuration, and the running server told to read it again.
    void drop_share(const std::string& share) const {
        std::ifstream in(config());
        std::string kept, line;
        bool dropping = false;
        while (std::getline(in, line)) {
            if (line.starts_with("["))
                dropping = line == "[" + share + "]";
            if (!dropping)
                kept += line + "\n";
        }
        in.close();
        std::ofstream(config()) << kept;
        kill(smbd_, SIGHUP);
    }

    // Every process of the server, those forked per connection included, stops or goes on.
    void freeze() const { kill(-smbd_, SIGSTOP); }
    void thaw() const { kill(-smbd_, SIGCONT); }

    void stop() {
        thaw();
        for (pid_t* pid : {&smbd_, &nmbd_})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                waitpid(*pid, nullptr, 0);
                *pid = -1;
            }
        std::ifstream pid_file(root_ / "pid" / "samba-dcerpcd.pid");
        pid_t dcerpcd = 0;
        if (pid_file >> dcerpcd && dcerpcd > 0)
            kill(dcerpcd, SIGTERM);
        // The server's children end with it; wait until the port is free again.
        for (int i = 0; i < 200 && accepts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

private:
    pid_t spawn(const char* program, const char* log_name) const {
        // The child's freopen would otherwise write out what the parent still buffers, twice.
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            // A test process that dies takes its server with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            auto log = (root_ / log_name).string();
            freopen(log.c_str(), "a", stdout);
            freopen(log.c_str(), "a", stderr);
            execlp(program, program, "-F", "--no-process-group", "-s", config().c_str(), "--debug-stdout",
                   nullptr);
            _exit(127);
        }
        return pid;
    }

    // The shares readable by the server's users; its own state folders stay private.
    void open_shares() const {
        shell("chmod a+x " + root_.string() + " && chmod -R a+rX " + (root_ / "guest").string() + " " +
              (root_ / "music").string() + " " + (root_ / "media").string() + " " + (root_ / "dfs").string());
    }

    std::string config() const { return (root_ / "smb.conf").string(); }

    static void shell(const std::string& command) {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }

    bool accepts() const {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect({boost::asio::ip::make_address(options_.address), port_}, error);
        return !error;
    }

    Options options_;
    std::filesystem::path root_;
    std::uint16_t port_ = 0;
    pid_t smbd_ = -1, nmbd_ = -1;
};

} // namespace halvix::testing
