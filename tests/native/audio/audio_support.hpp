// What the player's tests share: the generated audio fixtures, an ALSA default device that
// captures into a file (optionally paced by a PulseAudio null sink), and reference decodes made
// with the ffmpeg command-line tool.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvix::testing {

namespace fs = std::filesystem;

// The fixtures are made by the build, beside the test binary.
inline fs::path audio_fixtures() {
    return HALVIX_AUDIO_FIXTURES;
}

inline std::string fixture(const std::string& name) {
    return (audio_fixtures() / name).string();
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<float> as_floats(const std::string& bytes) {
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Interleaved float samples of a file as FFmpeg's command-line tool decodes it, cut to `frames`
// frames when given (FFmpeg leaves AAC's end padding in). `untrimmed` leaves the codec's trims
// out altogether, for streams whose end FFmpeg's own trim cuts short (Ogg Vorbis).
inline std::vector<float> reference_decode(const std::string& path, long frames = -1,
                                           bool untrimmed = false) {
    constexpr int channels = 2;
    std::string command = std::string("ffmpeg -nostdin -loglevel error ") +
                          (untrimmed ? "-flags2 skip_manual " : "") + "-i '" + path + "' -f f32le -ac 2 -";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        bytes.append(buffer, n);
    ::pclose(pipe);
    auto samples = as_floats(bytes);
    if (frames >= 0 && samples.size() > static_cast<std::size_t>(frames * channels))
        samples.resize(static_cast<std::size_t>(frames * channels));
    return samples;
}

// A fresh folder for one test's files, named after the test and the process.
inline fs::path test_folder(const std::string& purpose) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    auto dir =
        fs::temp_directory_path() / ("halvix-" + purpose + "-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Waits for a condition that the player brings about on its own threads.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Index of the first sample that differs from the reference by more than one step, or -1 when
// all agree. The device takes float samples, whose step is relative: the player's unity factor
// is 1.0000001, one float step (2^-23) above 1, and the product rounds once more.
inline long first_mismatch(const std::vector<float>& got, const std::vector<float>& want) {
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        const float g = got[i], w = want[i];
        if (std::fabs(g - w) > std::fabs(w) * 0x1p-22f)
            return static_cast<long>(i);
    }
    return got.size() == want.size() ? -1 : static_cast<long>(std::min(got.size(), want.size()));
}

// Points ALSA's default device at a file PCM through ALSA's own configuration, the only way the
// player can be steered to a device. Without pacing the null plugin takes samples as fast as they
// come; with pacing a PulseAudio null sink (see PulseServer) plays them in real time.
class CaptureDevice {
public:
    enum class Pacing { none, real_time };

    explicit CaptureDevice(Pacing pacing = Pacing::none)
        : dir_(test_folder("capture")),
          // ALSA's own alsa.conf makes PulseAudio the default device whenever it runs, so the
          // paced configuration stands alone (plugin types are found by name).
          base_(pacing == Pacing::none ? "/usr/share/alsa/alsa.conf:" : "") {
        std::string slave = pacing == Pacing::none ? "\"null\"" : "\"pulsedev\"";
        use_config("capture.conf", "pcm.pulsedev { type pulse }\n"
                                   "pcm.!default { type file; slave.pcm " +
                                       slave + "; file \"" + capture_path().string() +
                                       "\"; format \"raw\" }\n");
    }
    ~CaptureDevice() { fs::remove_all(dir_); }

    // A configuration under which no default device can be opened.
    void remove_device() { use_config("missing.conf", "pcm.!default { type hw; card 97; device 0 }\n"); }
    // A file device on a named pipe that nobody reads yet: opening it waits for a reader.
    fs::path pipe_device() {
        const auto pipe = dir_ / "unread.pipe";
        ::mkfifo(pipe.c_str(), 0600);
        use_config("pipe.conf", "pcm.!default { type file; slave.pcm \"null\"; file \"" + pipe.string() +
                                    "\"; format \"raw\" }\n");
        return pipe;
    }
    // The capturing configuration again, under a new file name so ALSA reads it afresh.
    void restore_device(const std::string& name) { use_config(name, read_file(dir_ / "capture.conf")); }

    fs::path capture_path() const { return dir_ / "capture.raw"; }
    std::size_t captured_bytes() const {
        std::error_code error;
        auto size = fs::file_size(capture_path(), error);
        return error ? 0 : size;
    }
    std::vector<float> samples() const { return as_floats(read_file(capture_path())); }
    // Waits until the capture holds `count` float samples.
    bool wait_for_samples(std::size_t count) const {
        return eventually([&] { return captured_bytes() >= count * sizeof(float); });
    }

private:
    void use_config(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        std::string path = base_ + (dir_ / name).string();
        ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }

    fs::path dir_;
    std::string base_;
};

// A PulseAudio daemon with one null sink, private to the test: it plays what it gets in real
// time and throws it away. The ALSA pulse plugin in this process finds it through PULSE_SERVER.
class PulseServer {
public:
    PulseServer() : dir_(test_folder("pulse")) {
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
        const auto socket = dir_ / "runtime" / "native";
        std::vector<std::string> args = {"pulseaudio",
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--use-pid-file=no",
                                         "--log-level=error",
                                         "-L",
                                         "module-native-protocol-unix socket=" + socket.string(),
                                         "-L",
                                         "module-null-sink"};
        std::vector<std::string> env = {
            "HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "PATH=/usr/bin:/bin"};
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> out;
            for (auto& t : texts)
                out.push_back(t.data());
            out.push_back(nullptr);
            return out;
        };
        auto argv = pointers(args);
        auto envp = pointers(env);
        if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("could not start pulseaudio");
        if (!eventually([&] { return fs::exists(socket); }, std::chrono::seconds(10)))
            throw std::runtime_error("pulseaudio did not open its socket");
        ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    }
    ~PulseServer() {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::unsetenv("PULSE_SERVER");
        fs::remove_all(dir_);
    }

    // A server that hangs: its socket stays open and nothing answers on it.
    void freeze() { ::kill(pid_, SIGSTOP); }
    void thaw() { ::kill(pid_, SIGCONT); }

private:
    fs::path dir_;
    pid_t pid_ = -1;
};

} // namespace halvix::testing
