// Streams whose format changes part-way, as concatenated files do: a stereo half at 44.1 kHz, then
// a mono half at 22.05 kHz. Both halves play at the device's rate, so the second keeps its pitch,
// and the mono half reaches both channels.
#include <gtest/gtest.h>

#include <cmath>

#include "../app_harness.hpp"
#include "audio_support.hpp"

namespace halvix {
namespace {

using testing::CaptureDevice;

void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Sign changes per second of one channel over a stretch of interleaved stereo frames.
double crossings_per_second(const std::vector<float>& samples, std::size_t from, std::size_t to, int channel,
                            int rate) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if ((samples[2 * (i - 1) + channel] < 0) != (samples[2 * i + channel] < 0))
            ++crossings;
    return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}

struct Encoding {
    std::string name, codec_options, suffix;
};

class FormatChange : public ::testing::TestWithParam<Encoding> {};

TEST_P(FormatChange, BothHalvesPlayAtTheirPitchAndOnBothChannels) {
    const auto dir = testing::test_folder("format-change");
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    const auto first = (dir / ("first" + GetParam().suffix)).string();
    const auto second = (dir / ("second" + GetParam().suffix)).string();
    const auto joined = (dir / ("joined" + GetParam().suffix)).string();
    // Two seconds of 330 Hz left and 550 Hz right, then two seconds of a 440 Hz mono tone.
    run(ff + "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*330*t)|0.4*sin(2*PI*550*t):s=44100:d=2' " +
        GetParam().codec_options + " '" + first + "'");
    run(ff + "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*440*t):s=22050:d=2' " + GetParam().codec_options + " '" +
        second + "'");
    run("cat '" + first + "' '" + second + "' > '" + joined + "'");

    CaptureDevice device;
    testing::AppHarness app;
    auto answer = app.call("load", {{"path", joined}, {"id", "1"}});
    ASSERT_TRUE(answer.ok) << answer.payload.dump();
    constexpr int rate = 44100;
    // Both halves at the device's rate: about four seconds of frames, a decoder's padding aside.
    ASSERT_TRUE(device.wait_for_samples(2 * rate * 39 / 10));
    ASSERT_TRUE(
        testing::eventually([&] { return app.call("get_transport_info").payload["state"] == "STOPPED"; }));
    auto samples = device.samples();
    const double seconds = samples.size() / 2.0 / rate;
    EXPECT_NEAR(seconds, 4.0, 0.15);

    // A tone of f Hz crosses zero 2f times a second.
    const std::size_t a = rate / 4, b = rate * 7 / 4, c = rate * 9 / 4, d = rate * 15 / 4;
    EXPECT_NEAR(crossings_per_second(samples, a, b, 0, rate), 660, 20);
    EXPECT_NEAR(crossings_per_second(samples, a, b, 1, rate), 1100, 20);
    EXPECT_NEAR(crossings_per_second(samples, c, d, 0, rate), 880, 20);
    EXPECT_NEAR(crossings_per_second(samples, c, d, 1, rate), 880, 20);
    double difference = 0, level = 0;
    for (std::size_t i = c; i < d; ++i) {
        difference = std::max(difference, std::fabs(double(samples[2 * i] - samples[2 * i + 1])));
        level = std::max(level, std::fabs(double(samples[2 * i])));
    }
    EXPECT_GT(level, 0.2);
    EXPECT_LT(difference, 1e-4);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Concatenated, FormatChange,
                         ::testing::Values(Encoding{"mp3", "-c:a libmp3lame -b:a 128k", ".mp3"},
                                           Encoding{"adts", "-c:a aac -b:a 128k -f adts", ".aac"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace halvix
