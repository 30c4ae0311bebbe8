// Gapless playback proven on samples: three tracks cut from one continuous signal, played as a
// playlist, come out of the device as the decoded tracks joined, with nothing lost or inserted.
#include <gtest/gtest.h>

#include "../app_harness.hpp"
#include "audio_support.hpp"

namespace halvix {
namespace {

using testing::CaptureDevice;
using testing::fixture;

constexpr long part_frames[] = {50000, 40001, 42299};

json track(const std::string& url, int n) {
    return {{"url", url},   {"id", std::to_string(n)}, {"title", "t"}, {"artist", "a"}, {"album", "b"},
            {"artwork", ""}};
}

struct Format {
    std::string suffix;
    bool untrimmed_reference = false;
};

// The three parts in one format as playlist tracks, and what the device must play for them: each
// part decoded on its own, the decodings joined.
struct ThreeParts {
    json tracks = json::array();
    std::vector<float> joined;
};

void read_three_parts(const Format& format, ThreeParts& parts) {
    for (int i = 0; i < 3; ++i) {
        auto path = fixture("part" + std::to_string(i) + format.suffix);
        auto decoded = testing::reference_decode(path, part_frames[i], format.untrimmed_reference);
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(part_frames[i] * 2)) << path;
        parts.joined.insert(parts.joined.end(), decoded.begin(), decoded.end());
        parts.tracks.push_back(track(path, i));
    }
}

void expect_played_exactly(const CaptureDevice& device, const std::vector<float>& expected) {
    ASSERT_TRUE(device.wait_for_samples(expected.size()));
    auto captured = device.samples();
    EXPECT_EQ(captured.size(), expected.size());
    EXPECT_EQ(testing::first_mismatch(captured, expected), -1);
}

class GaplessQueue : public ::testing::TestWithParam<Format> {};

TEST_P(GaplessQueue, JoinsTheDecodedTracksSampleForSample) {
    CaptureDevice device;
    testing::AppHarness app;
    ThreeParts parts;
    ASSERT_NO_FATAL_FAILURE(read_three_parts(GetParam(), parts));
    // The device takes samples as fast as they come, faster than a poll could see a hand-over,
    // so the queue is filled by the loading steps themselves; the paced test below plays playlists.
    for (int i = 0; i < 3; ++i) {
        auto answer =
            app.call(i == 0 ? "load" : "load_next", {{"path", parts.tracks[i]["url"]}, {"id", "x"}});
        ASSERT_TRUE(answer.ok) << answer.payload.dump();
    }
    expect_played_exactly(device, parts.joined);
}

// In real time, as the page drives it: set_playlist, then polls that notice each hand-over and
// preload the track after the new current one.
class PacedPlaylist : public ::testing::TestWithParam<Format> {};

TEST_P(PacedPlaylist, PlaysThroughGaplesslyWithEachHandOverSeenOnce) {
    testing::PulseServer pulse;
    CaptureDevice device(CaptureDevice::Pacing::real_time);
    testing::AppHarness app;
    ThreeParts parts;
    ASSERT_NO_FATAL_FAILURE(read_three_parts(GetParam(), parts));
    auto answer = app.call("set_playlist", {{"tracks", parts.tracks}, {"index", 0}, {"autoPlay", true}});
    ASSERT_TRUE(answer.ok) << answer.payload.dump();
    EXPECT_EQ(app.call("get_transport_info").payload, (json{{"state", "PLAYING"}}));

    std::vector<int> seen;
    std::vector<double> durations;
    ASSERT_TRUE(testing::eventually(
        [&] {
            auto current = app.call("get_current_track");
            EXPECT_TRUE(current.ok) << current.payload.dump();
            const int index = current.payload["index"];
            if (seen.empty() || seen.back() != index) {
                seen.push_back(index);
                if (index >= 0) {
                    EXPECT_EQ(current.payload["track"], parts.tracks[index]);
                }
                auto position = app.call("get_position");
                EXPECT_LT(position.payload["position"].get<double>(), 0.5);
                durations.push_back(position.payload["duration"]);
            }
            return index == -1;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, -1}));
    ASSERT_EQ(durations.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(durations[i], part_frames[i] / 44100.0, 0.1) << i;
    EXPECT_EQ(durations[3], 0.0);

    expect_played_exactly(device, parts.joined);
}

// Tracks added while the last track plays are preloaded; with a successor already listed, or on
// an idle player, adding only extends the list. Any extra load would show as repeated samples.
TEST(AddToPlaylist, PreloadsOnlyBehindAPlayingLastTrack) {
    CaptureDevice idle_device;
    {
        testing::AppHarness idle;
        auto added =
            idle.call("add_to_playlist",
                      {{"tracks", {track(fixture("part0.flac"), 0), track(fixture("part1.flac"), 1)}}});
        ASSERT_TRUE(added.ok) << added.payload.dump();
        EXPECT_EQ(idle.call("get_transport_info").payload, (json{{"state", "STOPPED"}}));
        EXPECT_EQ(idle.call("get_current_track").payload["index"], 0);
        EXPECT_EQ(idle_device.captured_bytes(), 0u);
    }

    testing::PulseServer pulse;
    CaptureDevice device(CaptureDevice::Pacing::real_time);
    testing::AppHarness app;
    ThreeParts parts;
    ASSERT_NO_FATAL_FAILURE(read_three_parts(Format{".flac"}, parts));
    auto call = [&](const std::string& command, json args) {
        auto answer = app.call(command, std::move(args));
        EXPECT_TRUE(answer.ok) << command << ": " << answer.payload.dump();
    };
    call("set_playlist", {{"tracks", {parts.tracks[0]}}, {"index", 0}, {"autoPlay", true}});
    call("add_to_playlist", {{"tracks", {parts.tracks[1]}}});
    call("add_to_playlist", {{"tracks", {parts.tracks[2]}}});
    std::vector<int> seen;
    ASSERT_TRUE(testing::eventually(
        [&] {
            const int index = app.call("get_current_track").payload["index"];
            if (seen.empty() || seen.back() != index)
                seen.push_back(index);
            return index == -1;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, -1}));
    expect_played_exactly(device, parts.joined);
}

std::string format_name(const ::testing::TestParamInfo<Format>& info) {
    std::string name = info.param.suffix.substr(1);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// The gapless formats; ADTS carries no delay information and is left out.
const auto formats = ::testing::Values(Format{".flac"}, Format{".wav"}, Format{".ogg", true},
                                       Format{".lame.mp3"}, Format{".ffmpeg.mp3"}, Format{".m4a"});
INSTANTIATE_TEST_SUITE_P(Formats, GaplessQueue, formats, format_name);
INSTANTIATE_TEST_SUITE_P(Formats, PacedPlaylist, formats, format_name);

} // namespace
} // namespace halvix
