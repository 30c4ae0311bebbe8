// The player's commands through the dispatcher, on a real ALSA file device: start answers, track
// records, transport, seeking, volume and amplification, load failures and the device's retry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <poll.h>
#include <signal.h>

#include "../app_harness.hpp"
#include "audio_support.hpp"
#include "commands/audio/commands.hpp"
#include "commands/audio/player_lock.hpp"
#include "commands/audio/source.hpp"

namespace halvix {
namespace {

using testing::CaptureDevice;
using testing::fixture;

// Drives the player through its commands and compares the answers, the printed lines and the
// samples that reach a capturing ALSA device. The fixtures point ALSA at that device first and
// then build the application, so the player meets the test configuration whenever it opens an
// output. Tests that must catch a track while it is still playing use a PulseAudio null sink for
// real-time pacing; the others let the device take samples at full speed. The last tests make the
// sound server or the device fail or hang, and run blocking calls on a second thread to bound
// their time.
json track(const std::string& url, const std::string& id = "1") {
    return {{"url", url}, {"id", id}, {"title", "t"}, {"artist", "a"}, {"album", "b"}, {"artwork", ""}};
}

// The pacing is a constructor argument so that a derived fixture can choose it before the device
// writes its configuration.
class PlayerCommands : public ::testing::Test {
protected:
    explicit PlayerCommands(CaptureDevice::Pacing pacing = CaptureDevice::Pacing::none) : device(pacing) {}
    // Fails the test on a refusal but does not stop it: the payload comes back either way, and
    // after a refusal that is the error value.
    json ok(const std::string& command, json args = json::object()) {
        auto answer = app.call(command, std::move(args));
        EXPECT_TRUE(answer.ok) << command << ": " << answer.payload.dump();
        return answer.payload;
    }
    std::string state() { return ok("get_transport_info")["state"]; }

    // Must stay above the application: its constructor sets ALSA_CONFIG_PATH before the player
    // exists, and its folder is removed after the player is gone.
    CaptureDevice device;
    testing::AppHarness app;
};

TEST_F(PlayerCommands, AFreshPlayerIsSilentAndEmpty) {
    struct Case {
        std::string command;
        json answer;
    };
    // With nothing loaded, play still succeeds and answers null, and the current index is -1 since
    // 0 would name a track.
    for (const auto& c : std::vector<Case>{
             {"get_playlist", {{"tracks", json::array()}}},
             {"get_current_track", {{"index", -1}}},
             {"get_position", {{"position", 0.0}, {"duration", 0.0}}},
             {"get_transport_info", {{"state", "STOPPED"}}},
             {"get_volume", {{"volume", 100.0}}},
             {"get_amplify_settings", {{"db", 0.0}, {"normalized", 1.0}}},
             {"play", nullptr},
         })
        EXPECT_EQ(ok(c.command), c.answer) << c.command;
}

TEST_F(PlayerCommands, ReadsTrackItemsAsObjectsOrArraysOfSix) {
    const json canonical = track("/a.flac", "7");
    // The keys go in the exact reverse of the order that track() uses, while the listing must come
    // back in track()'s order.
    json reordered = json::object();
    for (auto key : {"artwork", "album", "artist", "title", "id", "url"})
        reordered[key] = canonical[key];
    // An unknown key is accepted and dropped, as the listing below shows by equalling the
    // canonical record.
    json extra = canonical;
    extra["rating"] = 5;
    // In the array form the position decides the field: url, id, title, artist, album, artwork.
    const json array = {"/a.flac", "7", "t", "a", "b", ""};
    // An index past the end stops the player and loads nothing.
    ok("set_playlist", {{"tracks", {reordered, extra, array}}, {"index", 3}, {"autoPlay", true}});
    EXPECT_EQ(ok("get_playlist"), (json{{"tracks", {canonical, canonical, canonical}}}));
    EXPECT_EQ(ok("get_playlist")["tracks"][0].dump(), canonical.dump()); // key order too

    json without_artwork = canonical;
    without_artwork.erase("artwork");
    json numeric_title = canonical;
    numeric_title["title"] = 3;
    struct Case {
        json value;
        std::string expectation;
    };
    // Arrays of five and seven bracket the required length of six; the rest are a wrong type for
    // the item, a missing field and a wrong type for one field.
    for (const auto& c : std::vector<Case>{
             {{"/a", "1", "t", "a", "b"}, "invalid length 5, expected struct TrackItem with 6 elements"},
             {{"/a", "1", "t", "a", "b", "", "x"},
              "invalid length 7, expected struct TrackItem with 6 elements"},
             {"/a.flac", "invalid type: a text, expected struct TrackItem"},
             {without_artwork, "missing field `artwork`"},
             {numeric_title, "invalid type for field `title`"},
         }) {
        auto error = app.error_of("set_playlist", {{"tracks", {c.value}}, {"index", 0}, {"autoPlay", true}});
        EXPECT_TRUE(error.starts_with("invalid args `tracks[0]` for command `set_playlist`")) << error;
        EXPECT_NE(error.find(c.expectation), std::string::npos) << error;
    }
    // The refused calls left the three tracks of the first call in place, so arguments are checked
    // before the playlist is replaced.
    EXPECT_EQ(ok("get_playlist")["tracks"].size(), 3u);
}

TEST_F(PlayerCommands, AnIndexOutsideTheListStopsAndLoadsNothing) {
    // For one track, 1 is the nearest index past the end. The largest 64-bit value would turn into
    // -1 if it were narrowed to a signed type.
    for (json index : {json(1), json(std::numeric_limits<std::uint64_t>::max())}) {
        ok("set_playlist",
           {{"tracks", {track(fixture("part0.flac"))}}, {"index", index}, {"autoPlay", true}});
        EXPECT_EQ(ok("get_current_track"), (json{{"index", -1}}));
        EXPECT_EQ(state(), "STOPPED");
    }
    ok("set_playlist", {{"tracks", json::array()}, {"index", 4}, {"autoPlay", true}});
    EXPECT_EQ(ok("get_current_track"), (json{{"index", -1}}));
    // Also holds when no capture file exists, because captured_bytes() reports a missing file as
    // 0.
    EXPECT_EQ(device.captured_bytes(), 0u);
}

TEST_F(PlayerCommands, ClampsTheAmplificationSettings) {
    struct Case {
        float db, normalized, want_db, want_normalized;
    };
    // The gain is held to -40..40 dB and the level to 0..1: 100 and -1 become 40 and 0, while 6
    // and 0.5 lie inside and pass unchanged.
    for (const auto& c : std::vector<Case>{{100, -1, 40, 0}, {-100, 2, -40, 1}, {6, 0.5f, 6, 0.5f}}) {
        ok("set_amplify_settings", {{"db", c.db}, {"normalized", c.normalized}});
        EXPECT_EQ(ok("get_amplify_settings"), (json{{"db", c.want_db}, {"normalized", c.want_normalized}}));
    }
}

TEST(Amplification, FollowsTheLoudnessCurveAndTheDecibelGain) {
    using namespace commands::audio;
    struct Case {
        float input, want;
    };
    // From 0.1 to 1 the wanted values follow 10^(3(x - 1)): 0.5 gives 10^-1.5 = 0.031623. At 0.05
    // the curve's 10^-2.85 = 0.0014125 is also multiplied by 10x = 0.5, giving 7.0627e-4. Inputs
    // beyond 0..1 get the value of the nearer end. The tolerance scales with the wanted value, so
    // a wanted 0 must be met exactly.
    for (const auto& c : std::vector<Case>{{1.0f, 1.0000001f},
                                           {0.5f, 0.031623f},
                                           {0.1f, 0.0019953f},
                                           {0.05f, 7.0627e-4f},
                                           {0.0f, 0.0f},
                                           {1.5f, 1.0000001f},
                                           {-0.5f, 0.0f}})
        EXPECT_NEAR(perceptual_level(c.input), c.want, c.want * 1e-4f) << c.input;
    // The gain is 10^(dB / 20): 6 dB gives 10^0.3 = 1.99526 and -40 dB gives 0.01.
    for (const auto& c :
         std::vector<Case>{{0, 1}, {6, 1.9952624f}, {-6, 0.5011872f}, {40, 99.99999f}, {-40, 0.01f}})
        EXPECT_NEAR(decibel_gain(c.input), c.want, c.want * 1e-5f) << c.input;
}

TEST_F(PlayerCommands, AppliesTheLevelToTracksLoadedAfterwards) {
    // Has to come before the load, since the level is tested on a track loaded afterwards. At 0 dB
    // the decibel gain is 1, which leaves the level as the one factor to account for.
    ok("set_amplify_settings", {{"db", 0}, {"normalized", 0.05}});
    ok("load", {{"path", fixture("part0.wav")}, {"id", "1"}});
    auto reference = testing::reference_decode(fixture("part0.wav"));
    ASSERT_TRUE(device.wait_for_samples(reference.size()));
    // Taken from the player's own curve, whose values are checked separately above, so this test
    // is about where the factor is applied.
    const float level = commands::audio::perceptual_level(0.05f);
    for (auto& x : reference)
        x *= level;
    EXPECT_EQ(testing::first_mismatch(device.samples(), reference), -1);
}

TEST_F(PlayerCommands, ReportsLoadFailuresWithTheirPrefixesAndKeepsTheState) {
    std::ofstream(testing::audio_fixtures() / "notes.txt") << "not audio at all\n";
    struct Case {
        std::string path, error_start;
    };
    // The scheme test is case-sensitive: the upper-case address is looked up as a file. The
    // malformed httpx text still ends as a network error, not a file error, so a lower-case http
    // start is enough to be treated as an address.
    for (const auto& c : std::vector<Case>{
             {"HTTP://127.0.0.1:1/a.flac", "File error: No such file or directory"},
             {fixture("absent.flac"), "File error: No such file or directory"},
             {"httpx:/not an address", "Network error: "},
             {"http://127.0.0.1:1/a.flac", "Network error: "},
             {fixture("part0.opus.ogg"), "Decode error: unsupported codec opus"},
             {fixture("notes.txt"), "Decode error: "},
         }) {
        auto error = app.error_of("load", {{"path", c.path}, {"id", "1"}});
        EXPECT_TRUE(error.starts_with(c.error_start)) << c.path << " -> " << error;
    }
    // A failed load on an idle player leaves no trace: still stopped, with no position and no
    // duration.
    EXPECT_EQ(state(), "STOPPED");
    EXPECT_EQ(ok("get_position"), (json{{"position", 0.0}, {"duration", 0.0}}));
}

TEST_F(PlayerCommands, PlaysEveryListedFormatWhateverItsName) {
    // The list ends with a file whose name contradicts itself, so the format has to come from the
    // content and not from the extension.
    for (auto name :
         {"part0.aiff", "part0.alac.m4a", "part0.ima.wav", "part0.ms.wav", "part0.ima.mov", "part0.mka",
          "part0.caf", "part0.mp2", "part0.mulaw.wav", "part0.f32.wav", "part0.aac", "part0.mp3-named.flac"})
        ok("load", {{"path", fixture(name)}, {"id", name}});
    // Shows that sound reached the device at all; the samples are not compared here.
    EXPECT_TRUE(testing::eventually([&] { return device.captured_bytes() > 0; }));
}

TEST_F(PlayerCommands, LogsWhetherALoadFetched) {
    ::testing::internal::CaptureStdout();
    ok("load", {{"path", fixture("part0.flac")}, {"id", "1"}});
    // Compared whole, so a second line printed during a local load would fail the test too.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "AUDIO | Load | " + fixture("part0.flac") + " | fetched: false\n");
}

// A base and not a member, because bases are built before members and in the order listed:
// PulseServer has to set PULSE_SERVER before PlayerCommands builds the player.
struct RunsPulse {
    testing::PulseServer pulse;
};

// Paced, so that the current track really is still in the output when the polls look. The
// sound server is made first and goes last: the player is gone before it.
class PacedPlayerCommands : private RunsPulse, public PlayerCommands {
protected:
    PacedPlayerCommands() : PlayerCommands(CaptureDevice::Pacing::real_time) {}
};

TEST_F(PacedPlayerCommands, RejectsAnIndexOutOfBoundsAndChangesNothing) {
    ok("set_playlist", {{"tracks", {track(fixture("part0.flac"), "a"), track(fixture("part1.flac"), "b")}},
                        {"index", 1},
                        {"autoPlay", true}});
    // With two tracks the valid indexes are 0 and 1, so 2 is the first to be refused.
    EXPECT_EQ(app.error_of("seek_index", {{"index", 2}}), "Index out of bounds");
    EXPECT_EQ(ok("get_current_track")["index"], 1);
    EXPECT_EQ(ok("get_playlist")["tracks"].size(), 2u);
    ok("seek_index", {{"index", 0}});
    // The current index changes at once on a valid jump, which shows that the refusal above came
    // from the index and not from the command.
    EXPECT_EQ(ok("get_current_track")["index"], 0);
}

TEST_F(PacedPlayerCommands, SeeksWhilePausedAndHoldsThePosition) {
    // Without autoPlay the first track is loaded and held, which gives PAUSED rather than STOPPED.
    ok("set_playlist", {{"tracks", {track(fixture("part0.flac")), track(fixture("part1.flac"))}},
                        {"index", 0},
                        {"autoPlay", false}});
    EXPECT_EQ(state(), "PAUSED");
    // Half a second lies inside the first track, whose 50000 frames last about 1.13 s at 44.1 kHz.
    ok("seek", {{"position", 0.5}});
    // Read twice, because a clock that kept running during the pause would move the second answer
    // away from 0.5.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ok("get_position")["position"], 0.5);
    EXPECT_EQ(state(), "PAUSED");
    struct Case {
        double position;
        std::string error;
    };
    // Both values are refused before the position is touched, so the check that follows still
    // reads 0.5.
    for (const auto& c : std::vector<Case>{
             {-1, "cannot convert float seconds to Duration: value is negative"},
             {1e20, "cannot convert float seconds to Duration: value is either too big or NaN"},
         })
        EXPECT_EQ(app.error_of("seek", {{"position", c.position}}), c.error);
    EXPECT_EQ(ok("get_position")["position"], 0.5);
    // Pausing again must not add time to the held position.
    ok("pause");
    EXPECT_EQ(ok("get_position")["position"], 0.5);
    ok("play");
    EXPECT_EQ(state(), "PLAYING");
    // Not an exact comparison: the clock runs again from 0.5 once play has answered.
    EXPECT_GE(ok("get_position")["position"].get<double>(), 0.5);
}

TEST_F(PlayerCommands, StopsAtZeroAndPlayDoesNotRestart) {
    ok("load", {{"path", fixture("part0.flac")}, {"id", "1"}});
    ok("stop");
    // The second round checks that asking for the state or position does not itself change them.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(state(), "STOPPED");
        EXPECT_EQ(ok("get_position"), (json{{"position", 0.0}, {"duration", 0.0}}));
    }
    // Play succeeds after a stop but has nothing to resume, as stopping gave up the track; a new
    // load is needed, which set_playlist brings below.
    ok("play");
    EXPECT_EQ(state(), "STOPPED");
    ok("set_playlist", {{"tracks", {track(fixture("part0.flac"))}}, {"index", 0}, {"autoPlay", true}});
    EXPECT_EQ(state(), "PLAYING");
}

TEST_F(PlayerCommands, RetriesAMissingDeviceAndOpensItOnlyOnce) {
    device.remove_device();
    // Accepted without an output, yet the volume still reads 100 afterwards: the value is not kept
    // for a device opened later.
    ok("set_volume", {{"volume", 50}});
    EXPECT_EQ(app.error_of("load", {{"path", fixture("part0.flac")}, {"id", "1"}}),
              "Could not find any output device");
    EXPECT_EQ(ok("get_volume"), (json{{"volume", 100.0}}));
    device.restore_device("again.conf");
    ok("load", {{"path", fixture("part0.flac")}, {"id", "1"}});
    ok("set_volume", {{"volume", 50}});
    EXPECT_EQ(ok("get_volume"), (json{{"volume", 50.0}}));
    // The default device is gone again, so the next load can succeed only on the output that is
    // already open.
    device.remove_device();
    ok("load", {{"path", fixture("part1.flac")}, {"id", "2"}});
}

TEST(PlayerLock, AFailureInsideLeavesThePlayerUsable) {
    using namespace commands::audio;
    AudioPlayerState state;
    // The exception must not escape: with_player returns it as a failed outcome, with its text
    // behind "internal error: ".
    auto failed = with_player(state, [](AudioPlayerInner& inner) -> Outcome<> {
        // Half-way through a pause: the flag is set but the clock still runs.
        inner.is_paused = true;
        inner.position_offset = Duration{3, 0};
        inner.started_at = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        inner.queued_count = 2;
        throw std::runtime_error("boom");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "internal error: boom");
    auto position = get_position(state);
    ASSERT_TRUE(position);
    // The clock started 10 s ago would give 13 if it still counted; 3.0 shows that the stored
    // offset alone is used after the failure.
    EXPECT_EQ(position->position, 3.0);
    EXPECT_EQ(state.inner.queued_count, 0u);
    // A further command has to get through, which it could not if the failure had left the player
    // locked.
    EXPECT_TRUE(commands::audio::pause(state));
}

} // namespace
} // namespace halvix

namespace halvix {
namespace {

// The sound server ends, or hangs, in the middle of a track: playback stops, the failure is printed
// once, and the next load opens the device again once a server answers.
using Server = std::optional<testing::PulseServer>;
// The two callbacks receive the optional server, so one case can destroy and recreate it while the
// other stops and resumes the same process.
void lose_the_server_mid_track(const std::function<void(Server&)>& lose,
                               const std::function<void(Server&)>& restore) {
    // Started before the device and the application, and therefore destroyed after both of them.
    Server pulse(std::in_place);
    CaptureDevice device(CaptureDevice::Pacing::real_time);
    testing::AppHarness app;
    auto state = [&] { return app.call("get_transport_info").payload["state"]; };
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(app.call("set_playlist",
                         {{"tracks", {track(fixture("signal.wav"))}}, {"index", 0}, {"autoPlay", true}})
                    .ok);
    // 44100 floats are 22050 stereo frames, half a second at 44.1 kHz: enough to know that
    // playback is running before the server is lost.
    ASSERT_TRUE(device.wait_for_samples(44100));
    ASSERT_EQ(state(), "PLAYING");
    lose(pulse);
    EXPECT_TRUE(testing::eventually([&] { return state() == "STOPPED"; }));
    // Leaves time for a repeated failure message to appear, so that the count below can catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto printed = ::testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    // Searching again from one character past the last match counts the occurrences: one failure
    // gives 1, a repeated report gives 2.
    for (std::size_t at = printed.find("AUDIO | Output | "); at != std::string::npos;
         at = printed.find("AUDIO | Output | ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << printed;

    restore(pulse);
    // Taken after the server is back and before the load, so that growth beyond it comes from the
    // new playback.
    const auto before = device.captured_bytes();
    auto again = app.call("load", {{"path", fixture("part0.flac")}, {"id", "2"}});
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(again.ok) << again.payload.dump();
    // 44100 * 4 bytes is half a second of stereo floats, well below the 400000 bytes that the
    // 50000 frames of the track produce.
    EXPECT_TRUE(testing::eventually([&] { return device.captured_bytes() > before + 44100 * 4; }));
}

TEST(LostSoundServer, AnEndedServerStopsPlaybackOnceAndTheNextLoadOpensTheDeviceAgain) {
    // Destroying the server ends the daemon and clears PULSE_SERVER. The new one uses the same
    // folder name, so its socket path is the same, and sets the variable again.
    lose_the_server_mid_track([](Server& pulse) { pulse.reset(); }, [](Server& pulse) { pulse.emplace(); });
}

TEST(LostSoundServer, AHungServerStopsPlaybackOnceAndTheNextLoadOpensTheDeviceAgain) {
    // A stopped process keeps its socket open, so no connection error reports the loss; the player
    // has to notice that nothing moves.
    lose_the_server_mid_track([](Server& pulse) { pulse->freeze(); }, [](Server& pulse) { pulse->thaw(); });
}

// A device that does not answer while it is opened: the load fails with the opening's text rather
// than wait for it, the player stays as it was, and a later load opens the device once it answers.
TEST(UnansweringDevice, FailsTheLoadAndALaterLoadOpensIt) {
    // The opening left behind may write to the pipe after the test's reader is gone.
    ::signal(SIGPIPE, SIG_IGN);
    for (const bool hung_server : {true, false}) {
        SCOPED_TRACE(hung_server ? "a hung sound server" : "a file device on a pipe nobody reads");
        // Declared ahead of the device and the application so that it outlives them in each round
        // of the loop.
        std::optional<testing::PulseServer> pulse;
        if (hung_server)
            pulse.emplace();
        CaptureDevice device(hung_server ? CaptureDevice::Pacing::real_time : CaptureDevice::Pacing::none);
        std::filesystem::path pipe;
        if (hung_server)
            pulse->freeze();
        else
            pipe = device.pipe_device();
        // Stays -1 in the round with the sound server, where no pipe is opened and nothing has to
        // be closed.
        int reader = -1;
        auto answer_again = [&] {
            if (hung_server)
                return pulse->thaw();
            // A reader lets the opening that was left behind finish and close its device.
            reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            device.restore_device("again.conf");
        };

        testing::AppHarness app;
        ASSERT_TRUE(app.call("set_volume", {{"volume", 50}}).ok);
        // Runs on its own thread so that a load stuck on the device can be timed from here.
        auto load = std::async(std::launch::async, [&] {
            return app.error_of("load", {{"path", fixture("part0.flac")}, {"id", "1"}});
        });
        // Shorter than the harness's own 30 s limit, so a waiting load shows up here first.
        const bool answered = load.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Must come before the assertion: a failed ASSERT leaves the function, and the future's
        // destructor then waits for the load, which needs a device that answers.
        answer_again();
        ASSERT_TRUE(answered) << "the load waits for the device";
        EXPECT_EQ(load.get(), "Error opening the stream with the OS");
        // Still 100, so neither the 50 set without an output nor the failed opening changed the
        // player.
        EXPECT_EQ(app.call("get_volume").payload, (json{{"volume", 100.0}}));

        const auto before = device.captured_bytes();
        ::testing::internal::CaptureStdout();
        auto again = app.call("load", {{"path", fixture("part0.flac")}, {"id", "2"}});
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(again.ok) << again.payload.dump();
        EXPECT_TRUE(testing::eventually([&] { return device.captured_bytes() > before + 44100 * 4; }));
        if (reader >= 0)
            ::close(reader);
    }
}

// The device hangs while it plays out the end of the queue (a file device on a pipe that nobody
// reads, and the track shorter than the device's buffer, so all of it is written at the play-out).
// The loads and the stop that follow answer, the next load plays on a device that answers, and the
// player ends, all while that play-out still hangs.
TEST(HungPlayOut, HoldsNeitherTheCommandsNorTheEnd) {
    ::signal(SIGPIPE, SIG_IGN);
    CaptureDevice device;
    const auto pipe = device.pipe_device();
    // A reader must exist before the load, or opening the pipe for writing would wait. O_NONBLOCK
    // lets this side open without a writer.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Once 4096 bytes lie unread the next write blocks, and that is what makes the play-out hang.
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096) << "a pipe smaller than the track";
    // Held by pointer so that the task below can destroy the player and have that timed as well.
    auto app = std::make_unique<testing::AppHarness>();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(app->call("load", {{"path", fixture("blip.wav")}, {"id", "1"}}).ok);
    // Readable data means that the device has started to write. It is left unread, so the pipe
    // stays full.
    pollfd written{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&written, 1, 20'000), 1) << "the play-out has begun";
    // Switched only after the hanging device is in use, so later openings go to the capture file
    // while the old one stays stuck.
    device.restore_device("answering.conf");

    auto afterwards = std::async(std::launch::async, [&] {
        std::vector<std::string> failures;
        // Two loads in a row, a stop and a final load: replacing a track, stopping and starting
        // afresh must each answer while the old output hangs.
        for (const char* command : {"load", "load", "stop", "load"}) {
            json args = std::string(command) == "stop" ? json::object()
                                                       : json{{"path", fixture("part0.flac")}, {"id", "2"}};
            if (auto answer = app->call(command, args); !answer.ok)
                failures.push_back(std::string(command) + ": " + answer.payload.dump());
        }
        if (!testing::eventually([&] { return device.captured_bytes() > 44100 * 4; }))
            failures.push_back("the last load played nothing");
        // Inside the timed task on purpose: a destructor that waited for the play-out would run
        // into the 40 s limit.
        app.reset();
        return failures;
    });
    const bool answered = afterwards.wait_for(std::chrono::seconds(40)) == std::future_status::ready;
    // Reading the pipe lets the play-out finish; it ends once the device left behind is closed.
    char sink[4096];
    // A read of 0 means that the last writer has closed the pipe. Draining comes before the
    // assertions because leaving the function early would wait for the task in the future's
    // destructor.
    while (::poll(&written, 1, 20'000) == 1 && ::read(reader, sink, sizeof sink) > 0) {
    }
    ::close(reader);
    ::testing::internal::GetCapturedStdout();
    const auto printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered) << "the commands wait for the play-out";
    EXPECT_EQ(afterwards.get(), std::vector<std::string>{});
    // The message shows that the play-out really hung; without it the commands could have passed
    // on a device that had simply finished.
    EXPECT_NE(printed.find("AUDIO | Output | the device did not finish playing out in 5 s"),
              std::string::npos)
        << printed;
}

} // namespace
} // namespace halvix
