// Decoding of a command's JSON arguments by key, into the types commands declare.
// A failure names the key, the command and the cause, in the framework's "invalid args" text.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel.hpp"
#include "invocation.hpp"

namespace halvix::framework {

// Why one value could not be decoded: a short cause ("expected a boolean, got a text").
using DecodeResult = std::expected<void, std::string>;

std::string json_kind(const json& value);

// Whether a float is a whole number that an unsigned type of `digits` bits holds. The type's
// maximum as a float may round up past the range (2^64 for 64 bits), so the bound is 2^digits.
bool is_whole_below_power_of_two(double value, int digits);

template <class T> struct Decoder;

template <> struct Decoder<std::string> {
    static constexpr const char* expected = "a text";
    static bool decode(const json& v, std::string& out) {
        if (!v.is_string())
            return false;
        out = v.get<std::string>();
        return true;
    }
};

template <> struct Decoder<bool> {
    static constexpr const char* expected = "a boolean";
    static bool decode(const json& v, bool& out) {
        if (!v.is_boolean())
            return false;
        out = v.get<bool>();
        return true;
    }
};

template <> struct Decoder<double> {
    static constexpr const char* expected = "a 64-bit float";
    static bool decode(const json& v, double& out) {
        if (!v.is_number())
            return false;
        out = v.get<double>();
        return true;
    }
};

template <> struct Decoder<float> {
    static constexpr const char* expected = "a 32-bit float";
    static bool decode(const json& v, float& out) {
        if (!v.is_number())
            return false;
        double d = v.get<double>();
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
            return false;
        out = static_cast<float>(d);
        return true;
    }
};

// Unsigned integers: only whole, non-negative numbers within the type's range.
template <class U>
requires(std::is_unsigned_v<U> && !std::is_same_v<U, bool>) struct Decoder<U> {
    static constexpr const char* expected =
        sizeof(U) == 2 ? "an unsigned 16-bit integer" : "an unsigned integer";
    static bool decode(const json& v, U& out) {
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n > std::numeric_limits<U>::max())
                return false;
            out = static_cast<U>(n);
            return true;
        }
        if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<U>::max())
                return false;
            out = static_cast<U>(n);
            return true;
        }
        if (v.is_number_float()) {
            double d = v.get<double>();
            if (!is_whole_below_power_of_two(d, std::numeric_limits<U>::digits))
                return false;
            out = static_cast<U>(d);
            return true;
        }
        return false;
    }
};

// A value of any JSON shape, passed through.
template <> struct Decoder<json> {
    static constexpr const char* expected = "any value";
    static bool decode(const json& v, json& out) {
        out = v;
        return true;
    }
};

// Records decode themselves with `static std::expected<T, std::string> from_json_arg(const json&)`.
template <class T>
concept SelfDecoding = requires(const json& v) {
    { T::from_json_arg(v) } -> std::same_as<std::expected<T, std::string>>;
};

class ArgReader {
public:
    explicit ArgReader(const Invocation& invocation) : invocation_(invocation) {}

    template <class T> std::expected<T, std::string> required(const std::string& key) const {
        auto it = invocation_.args.find(key);
        if (it == invocation_.args.end())
            return std::unexpected(
                error(key, "command " + invocation_.command + " missing required key " + key));
        return decode<T>(key, *it);
    }

    // Missing and null both mean absent.
    template <class T> std::expected<std::optional<T>, std::string> optional(const std::string& key) const {
        auto it = invocation_.args.find(key);
        if (it == invocation_.args.end() || it->is_null())
            return std::optional<T>{};
        auto value = decode<T>(key, *it);
        if (!value)
            return std::unexpected(value.error());
        return std::optional<T>(std::move(*value));
    }

    std::expected<Channel, std::string> channel(const std::string& key) const;

    std::string error(const std::string& key, const std::string& cause) const {
        return "invalid args `" + key + "` for command `" + invocation_.command + "`: " + cause;
    }

private:
    template <class T> std::expected<T, std::string> decode(const std::string& key, const json& v) const {
        if constexpr (SelfDecoding<T>) {
            auto value = T::from_json_arg(v);
            if (!value)
                return std::unexpected(error(key, value.error()));
            return value;
        } else if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string> &&
                             !std::is_same_v<T, json>) {
            using E = typename T::value_type;
            if (!v.is_array())
                return std::unexpected(error(key, "expected a list, got " + json_kind(v)));
            T out;
            out.reserve(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) {
                auto element = decode<E>(key + "[" + std::to_string(i) + "]", v[i]);
                if (!element)
                    return std::unexpected(element.error());
                out.push_back(std::move(*element));
            }
            return out;
        } else {
            T out{};
            if (!Decoder<T>::decode(v, out))
                return std::unexpected(
                    error(key, std::string("expected ") + Decoder<T>::expected + ", got " + describe(v)));
            return out;
        }
    }

    static std::string describe(const json& v);

    const Invocation& invocation_;
};

} // namespace halvix::framework
