// Player benchmark: CPU time to decode and output ten minutes of FLAC and of MP3 against
// `ffmpeg -f null` on the same files, and the time from set_playlist to the first sample the
// device receives, for a local file and for a loopback HTTP address. Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "commands/audio/commands.hpp"
#include "framework/loopback_http.hpp"

namespace fs = std::filesystem;
using namespace halvix::commands::audio;
using Clock = std::chrono::steady_clock;

namespace {

// Makes ten minutes of sound as FLAC and MP3 with ffmpeg, then measures the player on both files
// in two parts. The first plays each file to its end into an ALSA null device and compares this
// process's CPU time with that of an ffmpeg child decoding the same file. The second points ALSA
// at a device that also writes its samples to a capture file, and times how long that file takes
// to receive bytes. The device is chosen through the environment, so it must be set before the
// player starts.
double cpu_seconds(const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// Counts all threads of this process, so the player's own threads are included, but not child
// processes such as ffmpeg.
double own_cpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpu_seconds(r);
}

// Runs a command and answers the CPU time it used.
double child_cpu(std::vector<std::string> args) {
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // list has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run " + args[0]);
    int status;
    rusage r{};
    // Reports the usage of this one child, where RUSAGE_CHILDREN would add up all children reaped
    // so far.
    wait4(pid, &status, 0, &r);
    return cpu_seconds(r);
}

void run_quietly(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

void use_device(const fs::path& dir, const std::string& pcm) {
    // The clock value in the name gives each call a file of its own, so the second device's path
    // differs from the first's.
    auto conf = dir / ("device-" + std::to_string(Clock::now().time_since_epoch().count()) + ".conf");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // variable names it. The exclamation mark makes ALSA replace the default device rather than
    // merge with it.
    std::ofstream(conf) << "pcm.!default { " << pcm << " }\n";
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
}

TrackItem track(const std::string& url) {
    return {url, "1", "bench", "bench", "bench", ""};
}

// Plays the file to its end through the player and answers the CPU time it took.
double player_cpu(const std::string& path) {
    AudioPlayerState state;
    const double before = own_cpu();
    if (auto r = set_playlist(state, {track(path)}, 0, true); !r)
        throw std::runtime_error(r.error().message());
    // An index of -1 marks the end of the playlist. The sleep keeps the polling's own share of the
    // measured CPU time small.
    while (get_current_track(state)->index != -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return own_cpu() - before;
}

// Milliseconds from set_playlist until the device's capture file receives its first bytes.
double first_sample_ms(const std::string& url, const fs::path& capture) {
    // A capture left by an earlier run would already hold bytes and end the wait below at once.
    fs::remove(capture);
    AudioPlayerState state;
    const auto start = Clock::now();
    if (auto r = set_playlist(state, {track(url)}, 0, true); !r)
        throw std::runtime_error(r.error().message());
    std::error_code error;
    // The existence test has to come first: file_size gives the largest value on error, not 0, so
    // a missing file would look filled.
    while (!fs::exists(capture) || fs::file_size(capture, error) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Taken before stop, so shutting the player down is not counted.
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    stop(state);
    return elapsed;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("halvix-player-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string flac = (dir / "ten-minutes.flac").string(), mp3 = (dir / "ten-minutes.mp3").string();
    // Two channels, split by the bar, at 44100 Hz for 600 seconds. The inner quotes keep the shell
    // from reading the bars and brackets.
    const std::string source = "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*(300+200*sin(t))*t)|"
                               "0.3*sin(2*PI*660*t)+0.05*random(0):s=44100:d=600\"";
    run_quietly("ffmpeg -nostdin -loglevel error -y " + source + " -c:a flac " + flac);
    run_quietly("ffmpeg -nostdin -loglevel error -y " + source + " -c:a libmp3lame -b:a 256k " + mp3);

    std::cout.setf(std::ios::fixed);
    std::cout.precision(3);
    std::cout << "Decode and output of 10 minutes, CPU seconds (player to an ALSA null device vs ffmpeg -f "
                 "null):\n";
    use_device(dir, "type null");
    for (const auto& path : {flac, mp3}) {
        // With failbit set, writes to cout do nothing; clear must follow before the figures are
        // printed.
        std::cout.setstate(std::ios::failbit); // the player's own AUDIO lines
        const double player = player_cpu(path);
        std::cout.clear();
        const double ffmpeg =
            child_cpu({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "null", "-"});
        std::cout << "  " << fs::path(path).extension().string().substr(1) << ": player " << player
                  << " s, ffmpeg " << ffmpeg << " s, ratio " << player / ffmpeg << "\n";
    }

    const fs::path capture = dir / "capture.raw";
    use_device(dir, "type file; slave.pcm \"null\"; file \"" + capture.string() + "\"; format \"raw\"");
    // Declared before the server because its handlers hold references to them; they are filled
    // further down, before the first request.
    std::string flac_body, mp3_body;
    halvix::testing::LoopbackHttp server({
        {"/ten-minutes.flac",
         [&](const auto&, auto& socket) { halvix::testing::LoopbackHttp::answer(socket, 200, flac_body); }},
        {"/ten-minutes.mp3",
         [&](const auto&, auto& socket) { halvix::testing::LoopbackHttp::answer(socket, 200, mp3_body); }},
    });
    flac_body =
        std::string(std::istreambuf_iterator<char>(std::ifstream(flac, std::ios::binary).rdbuf()), {});
    mp3_body = std::string(std::istreambuf_iterator<char>(std::ifstream(mp3, std::ios::binary).rdbuf()), {});
    std::cout << "From set_playlist to the first sample written, milliseconds (median of 5):\n";
    for (const auto& path : {flac, mp3}) {
        const auto name = fs::path(path).filename().string();
        for (const auto& [label, url] : {std::pair<std::string, std::string>{"local file", path},
                                         {"loopback HTTP", server.url("/" + name)}}) {
            std::vector<double> runs;
            std::cout.setstate(std::ios::failbit);
            for (int i = 0; i < 5; ++i)
                runs.push_back(first_sample_ms(url, capture));
            std::cout.clear();
            std::sort(runs.begin(), runs.end());
            std::cout << "  " << name << " (" << fs::file_size(path) / 1'000'000 << " MB), " << label << ": "
                      << runs[2] << " ms\n";
        }
    }
    fs::remove_all(dir);
}
