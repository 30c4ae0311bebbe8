// Descriptions of JSON values for argument errors, and channel references.
#include "args.hpp"

#include <cmath>

namespace halvix::framework {

// Words the causes of argument errors and turns a channel reference into a live channel. json_kind
// names a value's JSON type, describe adds the value itself for numbers, booleans and texts, and
// channel wraps its refusals with error so they carry the key and command. The whole-number test
// also refuses NaN and infinity; for 8 digits, 255.0 passes and 256.0 does not.
bool is_whole_below_power_of_two(double value, int digits) {
    return value >= 0 && value == std::floor(value) && value < std::ldexp(1.0, digits);
}

std::string json_kind(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::string:
        return "a text";
    case json::value_t::array:
        return "a list";
    case json::value_t::object:
        return "an object";
    case json::value_t::number_float:
        return "a float";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "an integer";
    default:
        return "an unknown value";
    }
}

std::string ArgReader::describe(const json& v) {
    if (v.is_number() || v.is_boolean())
        return json_kind(v) + " " + v.dump();
    if (v.is_string()) {
        auto text = v.dump();
        if (text.size() > 40) {
            // Between characters: the refusal reaches the page as JSON, which takes whole ones only.
            std::size_t cut = 37;
            // UTF-8 continuation bytes start with the bits 10, so this steps back to a lead byte.
            // With a two-byte character at 36 and 37, cut becomes 36 and the character is dropped
            // whole.
            while ((static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
                --cut;
            text = text.substr(0, cut) + "...";
        }
        return json_kind(v) + " " + text;
    }
    return json_kind(v);
}

std::expected<Channel, std::string> ArgReader::channel(const std::string& key) const {
    auto it = invocation_.args.find(key);
    if (it == invocation_.args.end())
        return std::unexpected(error(key, "command " + invocation_.command + " missing required key " + key));
    const json& v = *it;
    // The order matters: the const lookup needs a key that exists, so contains must pass first.
    if (!v.is_object() || !v.contains("__channel") || !v["__channel"].is_number_unsigned())
        return std::unexpected(error(key, "expected a channel, got " + describe(v)));
    if (!invocation_.open_channel)
        return std::unexpected(error(key, "channels are not available to this caller"));
    return invocation_.open_channel(v["__channel"].get<std::uint64_t>());
}

} // namespace halvix::framework
