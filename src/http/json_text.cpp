// The parser's own builder looks up every key it inserts in the ordered object's list, which makes
// an object of n members cost n² comparisons; here each open object has an index of its keys. The
// index is ordered, not hashed: the standard string hash has a fixed seed and steps that can be
// undone, so a client could send keys that all share one hash and walk one chain per insert.
#include "http/json_text.hpp"

#include <map>
#include <vector>

namespace halvix::http {

namespace {

using json = nlohmann::ordered_json;

class Builder {
public:
    Builder(json& root, std::size_t entry_limit) : root_(root), entry_limit_(entry_limit) {}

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
        if (!admit_entry())
            return false;
        auto& open = open_.back();
        auto& members = open.value->get_ref<json::object_t&>();
        auto [at, added] = open.keys.try_emplace(name, members.size());
        if (added)
            members.emplace_back(std::move(name), nullptr);
        slot_ = &members.begin()[at->second].second; // the map hides the list's own []
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        refusal_ = {JsonRefusal::Fault::unreadable, error.what()};
        return false;
    }

    const JsonRefusal& refusal() const { return refusal_; }

private:
    struct Open {
        json* value;
        std::map<std::string, std::size_t, std::less<>> keys; // objects only: a key's place in the list
    };

    // Counted before the entry is made, so a text past the bound costs no more than one at it.
    bool admit_entry() {
        if (entries_ == entry_limit_) {
            refusal_ = {JsonRefusal::Fault::too_many_entries, "the value holds more than " +
                                                                  std::to_string(entry_limit_) +
                                                                  " object members and array items"};
            return false;
        }
        ++entries_;
        return true;
    }

    // Where the next value goes: the root, the slot its key made, or the end of the open array;
    // nothing when the array is full.
    json* place() {
        if (open_.empty())
            return &root_;
        if (open_.back().value->is_object())
            return slot_;
        if (!admit_entry())
            return nullptr;
        auto& items = open_.back().value->get_ref<json::array_t&>();
        items.emplace_back(nullptr);
        return &items.back();
    }

    bool put(json value) {
        json* at = place();
        if (!at)
            return false;
        *at = std::move(value);
        return true;
    }

    bool open(json empty) {
        if (open_.size() == json_depth_limit) {
            refusal_ = {JsonRefusal::Fault::unreadable,
                        "the value nests deeper than " + std::to_string(json_depth_limit) + " levels"};
            return false;
        }
        json* value = place();
        if (!value)
            return false;
        *value = std::move(empty);
        open_.push_back({value, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    const std::size_t entry_limit_;
    std::size_t entries_ = 0;
    std::vector<Open> open_;
    json* slot_ = nullptr;
    JsonRefusal refusal_;
};

} // namespace

std::expected<json, JsonRefusal> read_json(std::string_view text, std::size_t entry_limit) {
    json value;
    Builder builder(value, entry_limit);
    if (!json::sax_parse(text, &builder))
        return std::unexpected(builder.refusal());
    return value;
}

} // namespace halvix::http
