// Route matching and parameter decoding.
#include "http/router.hpp"

#include <stdexcept>

#include "http/percent.hpp"
#include "utf8.hpp"

namespace halvix::http {

namespace {

// The segments of a path that starts with "/"; "/" alone has one empty segment.
std::vector<std::string_view> split_path(std::string_view path) {
    // The pieces are views into the caller's text, which must outlive them. Doubled and trailing
    // slashes count: "/a//b/" gives "a", "", "b" and "".
    std::vector<std::string_view> parts;
    std::size_t start = 1;
    while (true) {
        auto slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

} // namespace

// Routes are tried in the order they were added, so a specific pattern must come before a broader
// one that also fits. A pattern that throws leaves the table unchanged, since the route is stored
// last.
Router& Router::route(std::string method, std::string_view pattern, Handler handler) {
    if (pattern.empty() || pattern.front() != '/')
        throw std::invalid_argument("route pattern must start with '/': " + std::string(pattern));
    Route route{std::move(method), {}, std::move(handler)};
    auto parts = split_path(pattern);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto part = parts[i];
        if (part.starts_with(':'))
            route.segments.push_back({Segment::Kind::param, std::string(part.substr(1))});
        else if (part.starts_with('*')) {
            if (i + 1 != parts.size())
                throw std::invalid_argument("a wildcard must end the pattern: " + std::string(pattern));
            route.segments.push_back({Segment::Kind::tail, std::string(part.substr(1))});
        } else
            route.segments.push_back({Segment::Kind::literal, std::string(part)});
    }
    routes_.push_back(std::move(route));
    return *this;
}

std::optional<std::vector<std::pair<std::string, std::string>>>
Router::match(const Route& route, const std::vector<std::string_view>& parts, std::string_view path) {
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t offset = 1; // where parts[i] begins in path
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const auto& segment = route.segments[i];
        if (segment.kind == Segment::Kind::tail) {
            auto rest = i < parts.size() ? path.substr(offset) : std::string_view();
            if (rest.empty())
                return std::nullopt;
            params.emplace_back(segment.text, std::string(rest));
            return params;
        }
        if (i >= parts.size())
            return std::nullopt;
        // Literals are compared with the still encoded text, so "/%61" does not fit the pattern
        // "/a".
        if (segment.kind == Segment::Kind::literal ? parts[i] != segment.text : parts[i].empty())
            return std::nullopt;
        if (segment.kind == Segment::Kind::param)
            params.emplace_back(segment.text, std::string(parts[i]));
        offset += parts[i].size() + 1;
    }
    // The loop only proves that the path is long enough; this turns down "/a/b" for the pattern
    // "/a".
    if (parts.size() != route.segments.size())
        return std::nullopt;
    return params;
}

// The coroutine holds the request by reference, and the parts are views into its path, so the
// request must live until the task ends.
Task<Response> Router::handle(Request& request) const {
    const auto& path = request.path;
    if (path.empty() || path.front() != '/')
        co_return text_response(400, "Invalid request path");
    auto parts = split_path(path);
    auto method = request.method == "HEAD" ? std::string("GET") : request.method;
    std::string allowed;
    for (const auto& route : routes_) {
        auto raw = match(route, parts, path);
        if (!raw)
            continue;
        // Comparing with the request's own method as well lets a route registered for HEAD itself
        // match. A route that fits only by path is noted for the 405 answer, and the search goes
        // on.
        if (route.method != method && route.method != request.method) {
            allowed += (allowed.empty() ? "" : ",") + route.method;
            if (route.method == "GET")
                allowed += ",HEAD";
            continue;
        }
        for (auto& [name, value] : *raw) {
            // Decoding comes after the split, so an encoded slash cannot make a new segment:
            // "a%2Fb" fills one ":name" with "a/b". A bad value ends the request here, without
            // trying later routes.
            auto decoded = percent_decode(value);
            if (!decoded)
                co_return text_response(400, "Invalid URL: " + decoded.error());
            if (!utf8::is_valid(*decoded))
                co_return text_response(400, "Invalid URL: the path is not valid UTF-8");
            // A name used twice in one pattern keeps its last value.
            request.params.insert_or_assign(std::move(name), std::move(*decoded));
        }
        co_return co_await route.handler(request);
    }
    // Some pattern fitted the path but none had the method; with no fit at all the answer is 404.
    if (!allowed.empty()) {
        auto response = empty_response(405);
        response.headers.set("Allow", allowed);
        co_return response;
    }
    co_return empty_response(404);
}

} // namespace halvix::http
