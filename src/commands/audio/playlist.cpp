// Loading, the playlist commands and the track-advance step. The lock is released while a track
// is fetched and decoded, so the page's polls keep answering during a load.
#include <limits>

#include "commands/audio/commands.hpp"
#include "commands/audio/fetch.hpp"
#include "commands/audio/output_player.hpp"
#include "commands/audio/player_lock.hpp"
#include "commands/audio/sink.hpp"
#include "commands/audio/transport_steps.hpp"
#include "console.hpp"

namespace halvix::commands::audio {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Duration> as_duration(std::optional<std::chrono::nanoseconds> value) {
    return value ? std::optional(Duration::from(*value)) : std::nullopt;
}

// The settings are copied before the fetch, so a change made while a track downloads or decodes
// reaches only later loads.
Outcome<AmplifySettings> amplification(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<AmplifySettings> {
        return AmplifySettings{inner.amplify_decibel, inner.amplify_normalized};
    });
}

// The decode runs in the command's own thread of the blocking pool; an abnormal end there is answered,
// not propagated.
Outcome<CreatedSource> decode(AudioBody body, const std::string& path, AmplifySettings settings) {
    try {
        auto created = create_source(std::move(body), path, settings.db, settings.normalized);
        if (!created)
            return fail(created.error());
        return std::move(*created);
    } catch (const std::exception& e) {
        return fail(std::string("Join error: the decode task failed: ") + e.what());
    }
}

// The first steps of both loads: the gain in force, the fetch, the decode. Only `load` prints the
// fetch line, and it does so before decoding so that a failed decode still shows it.
Outcome<CreatedSource> open_source(AudioPlayerState& state, const std::string& path, bool announce) {
    auto settings = amplification(state);
    if (!settings)
        return fail(settings.error());
    auto body = fetch_if_http(path);
    if (!body)
        return fail(body.error());
    if (announce)
        console::print_line("AUDIO | Load | " + path + " | fetched: " + (*body ? "true" : "false"));
    return decode(std::move(*body), path, *settings);
}

bool has_index(const std::vector<TrackItem>& list, std::size_t index) {
    return index < list.size();
}

std::optional<TrackItem> track_after(const std::vector<TrackItem>& list, std::size_t index) {
    if (index == std::numeric_limits<std::size_t>::max() || !has_index(list, index + 1))
        return std::nullopt;
    return list[index + 1];
}

// A hand-over shows as a queue shorter than at the last look; the track after the new current
// one is returned for preloading. A stopped output empties without any track taking over.
std::optional<TrackItem> detect_track_advance(AudioPlayerInner& inner) {
    if (!inner.output_player || inner.output_player->is_stopped())
        return std::nullopt;
    const std::size_t queued = inner.output_player->len();
    std::optional<TrackItem> preload;
    if (queued < inner.queued_count) {
        if (inner.current_index < std::numeric_limits<std::size_t>::max())
            ++inner.current_index;
        inner.current_duration = inner.next_duration;
        inner.next_duration.reset();
        inner.started_at = Clock::now();
        inner.position_offset = {};
        preload = track_after(inner.track_list, inner.current_index);
    }
    inner.queued_count = queued;
    return preload;
}

// Runs the query under the lock after the advance step, then the preload it asked for.
template <class Result, class Query> Outcome<Result> after_advance(AudioPlayerState& state, Query query) {
    std::optional<TrackItem> preload;
    auto result = with_player(state, [&](AudioPlayerInner& inner) -> Outcome<Result> {
        preload = detect_track_advance(inner);
        return query(inner);
    });
    if (result && preload)
        if (auto loaded = load_next(state, preload->url, preload->id); !loaded)
            return fail(loaded.error());
    return result;
}

} // namespace

Outcome<> load(AudioPlayerState& state, const std::string& path, const std::string&) {
    auto created = open_source(state, path, true);
    if (!created)
        return fail(created.error());
    return with_player(state, [&](AudioPlayerInner& inner) -> Outcome<> {
        if (auto sink = get_or_init_sink(inner, *created->source); !sink)
            return sink;
        OutputPlayer& output = *inner.output_player;
        if (output.len() > 0)
            output.stop();
        output.append(std::move(created->source));
        output.play();
        inner.current_duration = as_duration(created->duration);
        inner.position_offset = {};
        inner.started_at = Clock::now();
        inner.is_paused = false;
        inner.is_seekable = created->seekable;
        inner.next_duration.reset();
        inner.queued_count = 1;
        return {};
    });
}

Outcome<> load_next(AudioPlayerState& state, const std::string& path, const std::string&) {
    auto created = open_source(state, path, false);
    if (!created)
        return fail(created.error());
    return with_player(state, [&](AudioPlayerInner& inner) -> Outcome<> {
        if (auto sink = get_or_init_sink(inner, *created->source); !sink)
            return sink;
        inner.output_player->append(std::move(created->source));
        inner.next_duration = as_duration(created->duration);
        inner.queued_count = inner.output_player->len();
        return {};
    });
}

Outcome<> set_playlist(AudioPlayerState& state, std::vector<TrackItem> tracks, std::size_t index,
                       bool auto_play) {
    std::optional<TrackItem> current, next;
    auto listed = with_player(state, [&](AudioPlayerInner& inner) -> Outcome<> {
        inner.track_list = std::move(tracks);
        inner.current_index = index;
        if (has_index(inner.track_list, index))
            current = inner.track_list[index];
        next = track_after(inner.track_list, index);
        return {};
    });
    if (!listed)
        return listed;
    if (current) {
        if (auto loaded = load(state, current->url, current->id); !loaded)
            return loaded;
        if (!auto_play)
            if (auto paused = pause(state); !paused)
                return paused;
    } else if (auto stopped = stop(state); !stopped) {
        return stopped;
    }
    if (next)
        return load_next(state, next->url, next->id);
    return {};
}

Outcome<> add_to_playlist(AudioPlayerState& state, std::vector<TrackItem> tracks) {
    std::optional<TrackItem> preload;
    auto added = with_player(state, [&](AudioPlayerInner& inner) -> Outcome<> {
        const std::size_t old_length = inner.track_list.size();
        inner.track_list.insert(inner.track_list.end(), std::make_move_iterator(tracks.begin()),
                                std::make_move_iterator(tracks.end()));
        // Only an output that holds a source gets a successor: on an idle or run-out player the
        // added track would sound at once while `current_index` names another one.
        const bool holds_source =
            inner.output_player && !inner.output_player->is_stopped() && inner.output_player->len() > 0;
        auto after = track_after(inner.track_list, inner.current_index);
        if (holds_source && after && inner.current_index + 1 >= old_length)
            preload = after;
        return {};
    });
    if (!added || !preload)
        return added;
    return load_next(state, preload->url, preload->id);
}

Outcome<> seek_index(AudioPlayerState& state, std::size_t index) {
    std::optional<TrackItem> current, next;
    auto chosen = with_player(state, [&](AudioPlayerInner& inner) -> Outcome<> {
        if (!has_index(inner.track_list, index))
            return fail("Index out of bounds");
        inner.current_index = index;
        current = inner.track_list[index];
        next = track_after(inner.track_list, index);
        return {};
    });
    if (!chosen)
        return chosen;
    if (auto loaded = load(state, current->url, current->id); !loaded)
        return loaded;
    if (next)
        return load_next(state, next->url, next->id);
    return {};
}

Outcome<PlaylistResult> get_playlist(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<PlaylistResult> {
        return PlaylistResult{inner.track_list};
    });
}

Outcome<CurrentTrackResult> get_current_track(AudioPlayerState& state) {
    return after_advance<CurrentTrackResult>(
        state, [](AudioPlayerInner& inner) -> Outcome<CurrentTrackResult> {
            if (!has_index(inner.track_list, inner.current_index))
                return CurrentTrackResult{std::nullopt, -1};
            return CurrentTrackResult{inner.track_list[inner.current_index],
                                      static_cast<int>(inner.current_index)};
        });
}

Outcome<PositionResult> get_position(AudioPlayerState& state) {
    return after_advance<PositionResult>(state, [](AudioPlayerInner& inner) -> Outcome<PositionResult> {
        Duration position = inner.position_offset;
        if (!inner.is_paused && inner.started_at)
            position = position.plus(Clock::now() - *inner.started_at);
        return PositionResult{position.seconds(),
                              inner.current_duration ? inner.current_duration->seconds() : 0.0};
    });
}

} // namespace halvix::commands::audio
