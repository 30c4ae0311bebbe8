// The SMB proxy against a real smbd on loopback, in a network namespace of its own: one stream's
// throughput beside `smbclient get` of the same file, tag-sized range reads per second, many
// concurrent range readers for a while with their errors and the process's descriptor count, and
// one stream's rate and first byte while a second server, in the middle of a stream of its own,
// stops answering, the memory of a library's SMB helper, and what a connectivity check costs.
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <boost/asio.hpp>

#include "commands/smb/proxy.hpp"
#include "commands/smb/smb_client.hpp"
#include "commands/smb/smb_pool.hpp"
#include "commands/smb/smb_scan.hpp"
#include "http/server.hpp"
#include "smb/helper_processes.hpp"
#include "smb/samba_peer.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace halvix;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// One keep-alive connection; each request reads its whole answer (Content-Length bodies).
class Client {
public:
    explicit Client(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    }

    // Status, and the body's size; the body is read and dropped. The seconds until the answer's
    // head came go to first_byte when given.
    std::pair<int, std::size_t> get(const std::string& target, const std::string& range = "",
                                    double* first_byte = nullptr) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n" +
                              (range.empty() ? "" : "Range: " + range + "\r\n") + "\r\n";
        auto start = Clock::now();
        asio::write(socket_, asio::buffer(request));
        auto end = asio::read_until(socket_, buffer_, "\r\n\r\n");
        if (first_byte)
            *first_byte = seconds_since(start);
        std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + end);
        buffer_.consume(end);
        int status = std::stoi(head.substr(9, 3));
        auto at = head.find("Content-Length: ");
        std::size_t length = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
        std::size_t left = length;
        auto take = std::min(left, buffer_.size());
        buffer_.consume(take);
        left -= take;
        static thread_local std::vector<char> sink(1 << 20);
        while (left > 0)
            left -= socket_.read_some(asio::buffer(sink.data(), std::min(left, sink.size())));
        return {status, length};
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    asio::streambuf buffer_;
};

// Milliseconds of CPU that the process has used, by its /proc stat (user and system time).
double cpu_ms_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) // state up to cmajflt
        fields >> field;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Milliseconds of CPU of this process's ended and reaped children.
double reaped_children_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::string resident_memory_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return line.substr(line.find_first_not_of(" \t", 6));
    return "?";
}

// Seconds to read the whole file straight through the SMB client wrapper in reads of this size.
double direct_read_seconds(std::uint16_t port, std::size_t read_size,
                           std::shared_ptr<commands::smb::SmbHelpers> helpers) {
    auto client = commands::smb::SmbClient::make(port, std::move(helpers));
    if (!client->connect({"127.0.0.1", "media"}, testing::SambaPeer::user, testing::SambaPeer::password))
        return 1e9;
    auto file = client->open_file("big.flac");
    if (!file)
        return 1e9;
    std::vector<std::uint8_t> buffer(read_size);
    auto start = Clock::now();
    std::uint64_t offset = 0;
    while (auto count = (*file)->read_at(offset, buffer)) {
        if (*count == 0)
            break;
        offset += *count;
    }
    return offset == (*file)->size() ? seconds_since(start) : 1e9;
}

int main() {
    if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        std::fprintf(stderr, "bench/smb needs the right to create a network namespace\n");
        return 1;
    }
    testing::SambaPeer samba;
    constexpr std::size_t big_size = 256u << 20;
    {
        std::string bytes(big_size, '\0');
        std::mt19937 random(7);
        for (auto& b : bytes)
            b = static_cast<char>(random());
        samba.put("media", "big.flac", bytes);
    }
    constexpr int tag_files = 600;
    std::string tag_file(512 * 1024, 'x');
    for (int i = 0; i < tag_files; ++i)
        samba.put("media", "tags/" + std::to_string(i) + ".flac", tag_file);

    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] { io.run(); });
    // This program lies apart from the app, so no helper lies beside it: it names the build's own.
    commands::smb::SmbPool::of(io).helpers()->configure({.executable = HALVIX_SMB_HELPER_BUILT});
    commands::smb::SmbState state;
    commands::smb::register_smb_credentials(state, "bench", "127.0.0.1", samba.port(), "media",
                                            testing::SambaPeer::user, testing::SambaPeer::password);
    auto server = http::Server::bind(io, "127.0.0.1", "0");
    if (!server) {
        std::fprintf(stderr, "bind: %s\n", server.error().c_str());
        return 1;
    }
    (*server)->serve(commands::smb::proxy_router(
        {state.library_credentials, state.client_cache, commands::smb::SmbPool::of(io)}, "key"));
    auto port = (*server)->port();
    Client(port).get("/key/smb/bench/tags/0.flac", "bytes=0-0"); // connects and caches the client

    // One stream, whole file, against smbclient's own download of it; the two take turns and the
    // fastest run of each counts, so a burst of load on a shared machine does not decide.
    std::string get = "smbclient -p " + std::to_string(samba.port()) + " //127.0.0.1/media -U " +
                      testing::SambaPeer::user + "%" + testing::SambaPeer::password +
                      " -c 'get big.flac /dev/null' >/dev/null 2>&1";
    double mib = big_size / 1048576.0;
    double proxy_seconds = 1e9, smbclient_seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        auto [status, length] = Client(port).get("/key/smb/bench/big.flac");
        double proxy_turn = seconds_since(start);
        start = Clock::now();
        int smbclient_status = std::system(get.c_str());
        double smbclient_turn = seconds_since(start);
        std::printf("smb stream turn %d: proxy %.0f MiB/s (status %d, %zu bytes), smbclient get %.0f MiB/s "
                    "(exit %d), ratio %.2f\n",
                    round + 1, mib / proxy_turn, status, length, mib / smbclient_turn, smbclient_status,
                    smbclient_turn / proxy_turn);
        proxy_seconds = std::min(proxy_seconds, proxy_turn);
        smbclient_seconds = std::min(smbclient_seconds, smbclient_turn);
    }

    // The SMB client alone, by read size, against smbclient in the same turns: how fast one stream
    // could be if the proxy read in steps of that size.
    constexpr std::array<std::size_t, 5> read_sizes = {64u << 10, 1u << 20, 4u << 20, 8u << 20, 16u << 20};
    std::array<double, read_sizes.size()> direct_seconds;
    direct_seconds.fill(1e9);
    smbclient_seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < read_sizes.size(); ++i)
            direct_seconds[i] =
                std::min(direct_seconds[i], direct_read_seconds(samba.port(), read_sizes[i],
                                                                commands::smb::SmbPool::of(io).helpers()));
        auto start = Clock::now();
        std::system(get.c_str());
        smbclient_seconds = std::min(smbclient_seconds, seconds_since(start));
    }
    std::printf("smb client reads (best of 3 each), smbclient get %.0f MiB/s:", mib / smbclient_seconds);
    for (std::size_t i = 0; i < read_sizes.size(); ++i)
        std::printf(" %zu KiB %.0f MiB/s (%.2f)", read_sizes[i] >> 10, mib / direct_seconds[i],
                    smbclient_seconds / direct_seconds[i]);
    std::printf("\n");

    // Tag reading: a one-byte probe, then the first 64 KiB, per file; three turns over the files.
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        int tag_errors = 0;
        Client client(port);
        for (int i = 0; i < tag_files; ++i) {
            auto target = "/key/smb/bench/tags/" + std::to_string(i) + ".flac";
            tag_errors += client.get(target, "bytes=0-0").first != 206;
            tag_errors += client.get(target, "bytes=0-65535").first != 206;
        }
        std::printf("smb tag reads turn %d: %.0f files/s (probe + 64 KiB each, %d errors)\n", round + 1,
                    tag_files / seconds_since(start), tag_errors);
    }

    // What a library's helper takes: its resident memory, after the tag reads.
    for (pid_t helper : testing::helper_children()) {
        std::ifstream status("/proc/" + std::to_string(helper) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:"))
                std::printf("smb helper %d memory after the tag reads: %s\n", helper,
                            line.substr(line.find_first_not_of(" \t", 6)).c_str());
    }

    // A library's connectivity checks, one after another as the page makes them: in the kept check
    // helper, and each in a helper of its own (a connect and its client let go, as a scan's is).
    {
        constexpr int checks = 200;
        auto& pool = commands::smb::SmbPool::of(io);
        const commands::smb::SmbCredentials login{"127.0.0.1", "media", testing::SambaPeer::user,
                                                  testing::SambaPeer::password, samba.port()};
        auto kept_check = [&] {
            auto check = commands::smb::check_smb_connectivity(pool.check_helpers(), login.host, login.share,
                                                               login.port, login.username, login.password);
            return check && check->status == "ok";
        };
        auto before = testing::helper_children();
        kept_check(); // starts the kept helper
        pid_t kept = 0;
        for (pid_t pid : testing::helper_children())
            if (std::ranges::find(before, pid) == before.end())
                kept = pid;
        auto memory_first = resident_memory_of(kept);
        int failed = 0;
        auto kept_cpu = cpu_ms_of(kept);
        auto start = Clock::now();
        for (int i = 0; i < checks; ++i)
            failed += !kept_check();
        double kept_ms = seconds_since(start) * 1000 / checks;
        kept_cpu = (cpu_ms_of(kept) - kept_cpu) / checks;
        auto own_cpu = reaped_children_cpu_ms();
        start = Clock::now();
        for (int i = 0; i < checks; ++i)
            failed += !commands::smb::connect_smb(login, pool.helpers());
        double own_ms = seconds_since(start) * 1000 / checks;
        own_cpu = (reaped_children_cpu_ms() - own_cpu) / checks;
        std::printf("smb connectivity checks, %d of each: in the kept helper %.1f ms (its CPU %.1f ms) each, "
                    "in a helper of its own %.1f ms (its CPU %.1f ms) each, %d failed; kept helper memory "
                    "%s after its first check, %s after %d more\n",
                    checks, kept_ms, kept_cpu, own_ms, own_cpu, failed, memory_first.c_str(),
                    resident_memory_of(kept).c_str(), checks);

        // A long run of checks: the most that a kept check helper holds, seen every 50 checks.
        constexpr int long_run = 2000;
        long most_kb = 0;
        for (int i = 1; i <= long_run; ++i) {
            failed += !kept_check();
            if (i % 50 != 0)
                continue;
            for (pid_t pid : testing::helper_children())
                if (std::ranges::find(before, pid) == before.end())
                    most_kb = std::max(most_kb, std::atol(resident_memory_of(pid).c_str()));
        }
        std::printf(
            "smb connectivity checks, %d more: the kept check helper held %ld kB at most, %d failed\n",
            long_run, most_kb, failed);
    }

    // Many readers at once, random ranges of random files, for a while.
    const char* duration_text = std::getenv("SMB_BENCH_SECONDS");
    double duration = duration_text ? std::atof(duration_text) : 60;
    auto descriptors_before = open_descriptors();
    std::atomic<long> requests = 0, errors = 0;
    std::vector<std::thread> readers;
    auto start = Clock::now();
    for (int r = 0; r < 64; ++r)
        readers.emplace_back([&, r] {
            std::mt19937 random(r);
            try {
                Client client(port);
                while (seconds_since(start) < duration) {
                    auto file = random() % tag_files;
                    auto first = random() % tag_file.size();
                    auto range =
                        "bytes=" + std::to_string(first) + "-" + std::to_string(first + random() % 200000);
                    if (client.get("/key/smb/bench/tags/" + std::to_string(file) + ".flac", range).first !=
                        206)
                        ++errors;
                    ++requests;
                }
            } catch (const std::exception&) {
                ++errors;
            }
        });
    for (auto& t : readers)
        t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // closes of the last answers
    auto descriptors_after = open_descriptors();
    std::printf("smb 64 concurrent readers for %.0f s: %ld requests (%.0f/s), %ld errors, descriptors %zu "
                "before, %zu after\n",
                duration, requests.load(), requests / duration, errors.load(), descriptors_before,
                descriptors_after);

    // A second server in the middle of a stream stops answering (a NAS gone to sleep); one more
    // request of its library waits behind it. The first library's stream meanwhile.
    testing::SambaPeer sleeper(testing::SambaPeer::Options{.name = "sleeper"});
    sleeper.put("media", "long.flac", std::string(64u << 20, 'z'));
    commands::smb::register_smb_credentials(state, "asleep", "127.0.0.1", sleeper.port(), "media",
                                            testing::SambaPeer::user, testing::SambaPeer::password);
    tcp::socket asleep_stream(io);
    asleep_stream.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(asleep_stream,
                asio::buffer(std::string("GET /key/smb/asleep/long.flac HTTP/1.1\r\nHost: x\r\n\r\n")));
    std::vector<char> some(1 << 20);
    asio::read(asleep_stream, asio::buffer(some));
    sleeper.freeze();
    std::thread drain([&] {
        boost::system::error_code error;
        while (!error)
            asleep_stream.read_some(asio::buffer(some), error);
    });
    std::thread second([&] {
        try {
            Client(port).get("/key/smb/asleep/long.flac", "bytes=0-0");
        } catch (const std::exception&) {
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double first_byte = 0;
    start = Clock::now();
    auto [frozen_status, frozen_length] = Client(port).get("/key/smb/bench/big.flac", "", &first_byte);
    double frozen_seconds = seconds_since(start);
    start = Clock::now();
    auto check =
        commands::smb::check_smb_connectivity(commands::smb::SmbPool::of(io).check_helpers(), "127.0.0.1",
                                              "guest", samba.port(), std::nullopt, std::nullopt);
    double check_seconds = seconds_since(start);
    std::printf("smb stream beside a frozen share: %.0f MiB/s (status %d, %zu bytes), %.2f of its best "
                "unloaded rate %.0f MiB/s, first byte after %.1f ms\n",
                mib / frozen_seconds, frozen_status, frozen_length, proxy_seconds / frozen_seconds,
                mib / proxy_seconds, first_byte * 1000);
    std::printf("smb new-share check of the other server beside the frozen one: %s after %.0f ms\n",
                check ? check->status.c_str() : "failed", check_seconds * 1000);
    sleeper.thaw();
    second.join();
    ::shutdown(asleep_stream.native_handle(), SHUT_RDWR); // ends the drain's wait for more
    drain.join();

    (*server)->stop();
    guard.reset();
    io.stop();
    for (auto& t : workers)
        t.join();
    return 0;
}
