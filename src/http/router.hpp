// Routes of one HTTP server: method and path pattern to handler. A pattern is made of literal
// segments, ":name" segments (exactly one segment) and a final "*name" (the non-empty rest of
// the path); parameters reach the handler percent-decoded. HEAD is answered by the GET route
// without a body; a path that matches only under other methods gets 405.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace halvix::http {

using Handler = std::function<Task<Response>(Request&)>;

class Router {
public:
    static constexpr std::size_t default_body_limit = 2 * 1024 * 1024;

    Router& route(std::string method, std::string_view pattern, Handler handler);
    Router& get(std::string_view pattern, Handler handler) {
        return route("GET", pattern, std::move(handler));
    }
    Router& put(std::string_view pattern, Handler handler) {
        return route("PUT", pattern, std::move(handler));
    }
    Router& post(std::string_view pattern, Handler handler) {
        return route("POST", pattern, std::move(handler));
    }
    // The largest request body the server takes in; a longer one reaches the handler as a
    // body failure.
    Router& body_limit(std::size_t bytes) {
        body_limit_ = bytes;
        return *this;
    }
    std::size_t body_limit() const { return body_limit_; }

    // Matches the request's path, fills its parameters and runs the handler, or answers 400
    // (a parameter that is not valid percent-encoded UTF-8), 404 or 405.
    Task<Response> handle(Request& request) const;

private:
    struct Segment {
        enum class Kind { literal, param, tail } kind;
        std::string text; // the literal, or the parameter's name
    };
    struct Route {
        std::string method;
        std::vector<Segment> segments;
        Handler handler;
    };

    // The raw (still encoded) parameters of a match, or nothing when the path does not fit.
    static std::optional<std::vector<std::pair<std::string, std::string>>>
    match(const Route& route, const std::vector<std::string_view>& parts, std::string_view path);

    std::vector<Route> routes_;
    std::size_t body_limit_ = default_body_limit;
};

} // namespace halvix::http
