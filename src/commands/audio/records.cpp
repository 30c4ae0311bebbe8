// The playlist entry and the result records as JSON: how the page writes them and reads them.
#include "commands/audio/player_state.hpp"

#include <iterator>

#include "framework/args.hpp"

namespace halvix::commands::audio {

std::expected<TrackItem, std::string> TrackItem::from_json_arg(const json& value) {
    TrackItem t;
    // One table serves both input shapes. Its order is the meaning of the array form, so element 2
    // is the title; reordering the rows would silently change which text lands in which field.
    std::pair<const char*, std::string*> fields[] = {{"url", &t.url},     {"id", &t.id},
                                                     {"title", &t.title}, {"artist", &t.artist},
                                                     {"album", &t.album}, {"artwork", &t.artwork}};
    if (value.is_array()) {
        // The exact length is checked first because the loop below uses the array's index on the
        // table as well.
        if (value.size() != std::size(fields))
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct TrackItem with 6 elements");
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_string())
                return std::unexpected("invalid type: " + framework::json_kind(value[i]) + " at element " +
                                       std::to_string(i) + ", expected a text");
            *fields[i].second = value[i].get<std::string>();
        }
        return t;
    }
    if (!value.is_object())
        return std::unexpected("invalid type: " + framework::json_kind(value) +
                               ", expected struct TrackItem");
    // Fields are checked in table order and the first bad one is reported. Only these keys are
    // looked up, so extra ones pass unnoticed. A key holding null counts as present and fails as a
    // wrong type, not as a missing field.
    for (auto [key, field] : fields) {
        auto it = value.find(key);
        if (it == value.end())
            return std::unexpected(std::string("missing field `") + key + "`");
        if (!it->is_string())
            return std::unexpected("invalid type for field `" + std::string(key) +
                                   "`: " + framework::json_kind(*it) + ", expected a text");
        *field = it->get<std::string>();
    }
    return t;
}

void to_json(json& out, const TrackItem& t) {
    out = json{{"url", t.url},       {"id", t.id},       {"title", t.title},
               {"artist", t.artist}, {"album", t.album}, {"artwork", t.artwork}};
}
void to_json(json& out, const VolumeResult& r) {
    out = json{{"volume", r.volume}};
}
void to_json(json& out, const PositionResult& r) {
    // Both values are in seconds. get_position gives a duration of 0.0 when the length is unknown,
    // so the page sees a number in either case.
    out = json{{"position", r.position}, {"duration", r.duration}};
}
void to_json(json& out, const PlaylistResult& r) {
    // The tracks are converted one by one through the TrackItem overload above, so its keys also
    // shape this list.
    out = json{{"tracks", r.tracks}};
}
void to_json(json& out, const CurrentTrackResult& r) {
    // Starting from an empty object lets "track" be left out entirely when there is none, instead
    // of being written as null. "index" is written in both cases; get_current_track sets it to -1
    // when no track is current.
    out = json::object();
    if (r.track)
        out["track"] = *r.track;
    out["index"] = r.index;
}
void to_json(json& out, const TransportInfoResult& r) {
    out = json{{"state", r.state}};
}
void to_json(json& out, const AmplifySettings& r) {
    out = json{{"db", r.db}, {"normalized", r.normalized}};
}

} // namespace halvix::commands::audio
