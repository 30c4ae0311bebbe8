// Binds a command or service-operation body to its declared arguments: each is decoded from the
// call in declaration order (the first failure rejects the call and the body never runs), then the
// body runs on the GUI thread, a worker or the blocking pool and its outcome becomes the reply.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/invocation.hpp"
#include "framework/plugin.hpp"

namespace halvix::binding {

using framework::Invocation;
using framework::json;

template <class T> struct Arg { std::string key; };
template <class T> struct OptionalArg { std::string key; };
struct ChannelArg {
    std::string key;
};
template <class T> struct State {};
struct AppHandle {};
struct CallingWindow {};
// The call itself, for bodies that read its scopes or its request body.
struct Call {};

// A binary answer: the page receives the bytes, not a JSON value.
struct Bytes {
    std::string data;
};

template <class T> std::expected<T, std::string> take(Invocation& inv, const Arg<T>& a) {
    return framework::ArgReader(inv).required<T>(a.key);
}
template <class T>
std::expected<std::optional<T>, std::string> take(Invocation& inv, const OptionalArg<T>& a) {
    return framework::ArgReader(inv).optional<T>(a.key);
}
inline std::expected<framework::Channel, std::string> take(Invocation& inv, const ChannelArg& a) {
    return framework::ArgReader(inv).channel(a.key);
}
template <class T>
std::expected<std::reference_wrapper<T>, std::string> take(Invocation& inv, const State<T>&) {
    return std::ref(inv.app->state().get<T>());
}
inline std::expected<std::reference_wrapper<framework::App>, std::string> take(Invocation& inv,
                                                                               const AppHandle&) {
    return std::ref(*inv.app);
}
inline std::expected<std::shared_ptr<framework::Window>, std::string> take(Invocation& inv,
                                                                           const CallingWindow&) {
    return inv.window;
}
inline std::expected<std::reference_wrapper<Invocation>, std::string> take(Invocation& inv, const Call&) {
    return std::ref(inv);
}

template <class P>
using decoded_t = typename decltype(take(std::declval<Invocation&>(), std::declval<P>()))::value_type;

inline std::expected<std::tuple<>, std::string> decode_all(Invocation&) {
    return std::tuple<>{};
}

template <class P, class... Rest>
std::expected<std::tuple<decoded_t<P>, decoded_t<Rest>...>, std::string>
decode_all(Invocation& inv, const P& p, const Rest&... rest) {
    auto first = take(inv, p);
    if (!first)
        return std::unexpected(first.error());
    auto others = decode_all(inv, rest...);
    if (!others)
        return std::unexpected(others.error());
    return std::tuple_cat(std::make_tuple(std::move(*first)), std::move(*others));
}

// A body's error is a record that renders itself (the commands' errors) or a plain value.
template <class E> json error_json(const E& error) {
    if constexpr (requires { error.to_json(); })
        return error.to_json();
    else
        return json(error);
}

template <class T> void resolve_with(framework::Reply& reply, T&& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, Bytes>)
        reply.resolve_bytes(std::move(value.data));
    else
        reply.resolve(json(std::forward<T>(value)));
}

template <class T> struct is_expected : std::false_type {};
template <class T, class E> struct is_expected<std::expected<T, E>> : std::true_type {};

// A body answers with an outcome (its value or its error), a plain value, or nothing at all when it
// answers the call itself (an operation that streams or hands the reply on).
template <class Result> void reply_with(framework::Reply& reply, Result&& result) {
    using R = std::decay_t<Result>;
    if constexpr (is_expected<R>::value) {
        if (!result)
            return reply.reject(error_json(result.error()));
        if constexpr (std::is_void_v<typename R::value_type>)
            reply.resolve(nullptr);
        else
            resolve_with(reply, std::move(*result));
    } else {
        resolve_with(reply, std::forward<Result>(result));
    }
}

// A body that throws is a bug; it is answered as an error instead of ending the process.
template <class Body, class Values>
void run_body(framework::Reply& reply, const Body& body, Values&& values) {
    try {
        using Result = decltype(std::apply(body, std::forward<Values>(values)));
        if constexpr (std::is_void_v<Result>)
            std::apply(body, std::forward<Values>(values));
        else
            reply_with(reply, std::apply(body, std::forward<Values>(values)));
    } catch (const std::exception& e) {
        reply.reject(std::string("internal error: ") + e.what());
    }
}

enum class Where { gui, worker, blocking };

// Decodes now, on the caller's thread; runs the body where it belongs. The call is kept alive
// for bodies that run later and read it.
template <Where where, class Body, class... Params>
std::function<void(Invocation&)> bind(Body body, Params... params) {
    return [body, params...](Invocation& call) {
        auto inv = std::make_shared<Invocation>(std::move(call));
        auto values = decode_all(*inv, params...);
        if (!values)
            return inv->reply->reject(values.error());
        if constexpr (where == Where::gui) {
            run_body(*inv->reply, body, std::move(*values));
        } else {
            auto task = [body, inv, values = std::move(*values)]() mutable {
                run_body(*inv->reply, body, std::move(values));
            };
            if constexpr (where == Where::worker)
                inv->app->runtime().spawn(std::move(task));
            else
                inv->app->runtime().spawn_blocking(std::move(task));
        }
    };
}

struct Command {
    std::string_view name;
    std::function<void(Invocation&)> run;
};

template <class Body, class... Params> Command sync(std::string_view name, Body body, Params... params) {
    return {name, bind<Where::gui>(std::move(body), std::move(params)...)};
}
template <class Body, class... Params> Command async(std::string_view name, Body body, Params... params) {
    return {name, bind<Where::worker>(std::move(body), std::move(params)...)};
}
// Async commands whose body blocks for long (folder walks) run on the blocking pool.
template <class Body, class... Params>
Command async_blocking(std::string_view name, Body body, Params... params) {
    return {name, bind<Where::blocking>(std::move(body), std::move(params)...)};
}

// A service operation, bound the same way; the framework hands it the call as it arrives.
template <Where where, class Body, class... Params>
framework::Operation operation(Body body, Params... params) {
    return {framework::Mode::sync, bind<where>(std::move(body), std::move(params)...)};
}

} // namespace halvix::binding
