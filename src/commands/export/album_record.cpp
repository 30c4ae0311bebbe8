// Only the fields the library's screens and indexes rely on are checked; any other field is the
// peer's to keep, as the page stores the record whole.
#include "commands/export/album_record.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace halvix::commands::export_server {

namespace {

using json = nlohmann::ordered_json;

enum class Kind { text, texts, integer, number, object };

struct Field {
    std::string_view name;
    Kind kind;
    bool required;
};

// Every album the library builds has the identity fields; the rest may be absent.
constexpr std::array<Field, 29> fields = {{
    {"albumId", Kind::text, true},           {"title", Kind::text, true},
    {"albumartist", Kind::text, true},       {"artistId", Kind::text, true},
    {"libraryId", Kind::text, true},         {"libraryIds", Kind::texts, true},
    {"sourceId", Kind::text, true},          {"sourceIds", Kind::texts, true},
    {"indexType", Kind::text, false},        {"albumArtistId", Kind::text, false},
    {"format", Kind::text, false},           {"type", Kind::text, false},
    {"types", Kind::texts, false},           {"status", Kind::text, false},
    {"edition", Kind::text, false},          {"media", Kind::text, false},
    {"composers", Kind::texts, false},       {"conductors", Kind::texts, false},
    {"performers", Kind::texts, false},      {"genre", Kind::text, false},
    {"styles", Kind::texts, false},          {"disks", Kind::integer, false},
    {"year", Kind::integer, false},          {"tracks", Kind::integer, false},
    {"duration", Kind::number, false},       {"musicbrainz", Kind::object, false},
    {"resolutionStatus", Kind::text, false}, {"createdAt", Kind::text, false},
    {"updatedAt", Kind::text, false},
}};

bool has_kind(const json& value, Kind kind) {
    switch (kind) {
    case Kind::text:
        return value.is_string();
    case Kind::texts:
        if (!value.is_array())
            return false;
        for (const auto& item : value)
            if (!item.is_string())
                return false;
        return true;
    case Kind::integer:
        return value.is_number_integer();
    case Kind::number:
        return value.is_number();
    case Kind::object:
        return value.is_object();
    }
    return false;
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::text:
        return "a text";
    case Kind::texts:
        return "a list of texts";
    case Kind::integer:
        return "an integer";
    case Kind::number:
        return "a number";
    case Kind::object:
        return "an object";
    }
    return "";
}

} // namespace

std::string album_entry_refusal() {
    return "Invalid album record: it holds more than " + std::to_string(album_entry_limit) +
           " object members and array items";
}

std::optional<std::string> album_record_problem(const json& record) {
    if (!record.is_object())
        return "Invalid album record: the body is not a JSON object";
    for (const auto& field : fields) {
        auto it = record.find(field.name);
        if (it == record.end()) {
            if (field.required)
                return "Invalid album record: " + std::string(field.name) + " is missing";
            continue;
        }
        // A peer may write an absent optional field as null.
        if (!field.required && it->is_null())
            continue;
        if (!has_kind(*it, field.kind))
            return "Invalid album record: " + std::string(field.name) + " must be " +
                   std::string(kind_name(field.kind));
    }
    const auto& album_id = record["albumId"].get_ref<const std::string&>();
    if (album_id.empty())
        return std::string("Invalid album record: albumId is empty");
    // The id goes into the app's printed lines, where a line break in it would forge one; no id the
    // library makes holds such a character.
    if (std::ranges::any_of(album_id, [](unsigned char c) { return std::iscntrl(c); }))
        return std::string("Invalid album record: albumId holds control characters");
    return std::nullopt;
}

} // namespace halvix::commands::export_server
