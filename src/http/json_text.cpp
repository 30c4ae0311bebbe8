// The parser's own builder looks up every key it inserts in the ordered object's list, which makes
// an object of n members cost n² comparisons; here each open object has a hashed index of its keys.
#include "http/json_text.hpp"

#include <unordered_map>
#include <vector>

namespace halvix::http {

namespace {

using json = nlohmann::ordered_json;

class Builder {
public:
    explicit Builder(json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
    bool string(json::string_t& value) { return put(std::move(value)); }
    bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        auto& open = open_.back();
        auto& members = open.value->get_ref<json::object_t&>();
        auto [at, added] = open.keys.try_emplace(name, members.size());
        if (added)
            members.emplace_back(std::move(name), nullptr);
        slot_ = &members.begin()[at->second].second; // the map hides the list's own []
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Open {
        json* value;
        std::unordered_map<std::string, std::size_t> keys; // objects only: a key's place in the list
    };

    // Where the next value goes: the root, the slot its key made, or the end of the open array.
    json* place() {
        if (open_.empty())
            return &root_;
        if (open_.back().value->is_object())
            return slot_;
        auto& items = open_.back().value->get_ref<json::array_t&>();
        items.emplace_back(nullptr);
        return &items.back();
    }

    bool put(json value) {
        *place() = std::move(value);
        return true;
    }

    bool open(json empty) {
        if (open_.size() == json_depth_limit) {
            error_ = "the value nests deeper than " + std::to_string(json_depth_limit) + " levels";
            return false;
        }
        json* value = place();
        *value = std::move(empty);
        open_.push_back({value, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    std::vector<Open> open_;
    json* slot_ = nullptr;
    std::string error_;
};

} // namespace

std::expected<json, std::string> read_json(std::string_view text) {
    json value;
    Builder builder(value);
    if (!json::sax_parse(text, &builder))
        return std::unexpected(builder.error());
    return value;
}

} // namespace halvix::http
