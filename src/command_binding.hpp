// Binds a command body to its declared arguments: each is decoded from the call in declaration
// order (the first failure rejects the call and the body never runs), then the body runs on the
// GUI thread, a worker or the blocking pool and its outcome becomes the reply.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "error.hpp"
#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/invocation.hpp"

namespace halvix::binding {

using framework::Invocation;

// Turns a name, a body and a list of parameter markers into a Command whose run closure handles
// one whole call. A marker holds at most a key; its type picks the take overload that yields the
// value. decode_all gathers the values into a tuple, run_body applies the body to it, and
// reply_with turns the outcome into the answer. Decoding happens on the thread that calls run, so
// for the worker and blocking kinds only the body and its reply move elsewhere.
template <class T> struct Arg { std::string key; };
template <class T> struct OptionalArg { std::string key; };
struct ChannelArg {
    std::string key;
};
template <class T> struct State {};
struct AppHandle {};
struct CallingWindow {};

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
    // The body gets a reference to the state, not a copy, so bodies on different threads may work
    // on one T at the same time. The wrapper is needed because std::expected cannot hold a plain
    // reference.
    return std::ref(inv.app->state().get<T>());
}
inline std::expected<std::reference_wrapper<framework::App>, std::string> take(Invocation& inv,
                                                                               const AppHandle&) {
    return std::ref(*inv.app);
}
inline std::expected<std::shared_ptr<framework::Window>, std::string> take(Invocation& inv,
                                                                           const CallingWindow&) {
    // The shared pointer keeps the window object alive until a body on another thread is done with
    // it.
    return inv.window;
}

// The value type comes from the take overload itself, so a new kind of marker needs only its own
// take.
template <class P>
using decoded_t = typename decltype(take(std::declval<Invocation&>(), std::declval<P>()))::value_type;

// Ends the recursion; a command without parameters gets this empty tuple, and its body is called
// with no arguments.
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
    // For State<T> followed by Arg<double> this joins a one-element tuple to the tuple<double> of
    // the rest. make_tuple unwraps the reference_wrapper to T&, and the declared return type wraps
    // it again.
    return std::tuple_cat(std::make_tuple(std::move(*first)), std::move(*others));
}

template <class T> void reply_with(framework::Reply& reply, Outcome<T>&& outcome) {
    if (!outcome)
        return reply.reject(outcome.error().to_json());
    // An outcome without a value is answered with null, as there is nothing to convert to JSON.
    if constexpr (std::is_void_v<T>)
        reply.resolve(nullptr);
    else
        reply.resolve(json(std::move(*outcome)));
}

// A body that throws is a bug; it is answered as an error instead of ending the process.
template <class Body, class Values>
void run_body(framework::Reply& reply, const Body& body, Values&& values) {
    // The conversion to JSON in reply_with runs inside this try too, so an exception there also
    // becomes a rejection.
    try {
        reply_with(reply, std::apply(body, std::forward<Values>(values)));
    } catch (const std::exception& e) {
        reply.reject(std::string("internal error: ") + e.what());
    }
}

enum class Where { gui, worker, blocking };

struct Command {
    std::string_view name;
    std::function<void(Invocation&)> run;
};

template <Where where, class Body, class... Params>
Command command(std::string_view name, Body body, Params... params) {
    // The closure keeps its own copies of the body and markers and only reads them, so one Command
    // can serve many calls.
    return {name, [body, params...](Invocation& inv) {
                auto values = decode_all(inv, params...);
                if (!values)
                    return inv.reply->reject(values.error());
                if constexpr (where == Where::gui) {
                    run_body(*inv.reply, body, std::move(*values));
                } else {
                    // The task takes the reply and the values with it and never touches inv, which
                    // may be gone by the time it runs. It is mutable so that the values can be
                    // moved into the body, which makes it good for one run only.
                    auto task = [body, reply = inv.reply, values = std::move(*values)]() mutable {
                        run_body(*reply, body, std::move(values));
                    };
                    if constexpr (where == Where::worker)
                        inv.app->runtime().spawn(std::move(task));
                    else
                        inv.app->runtime().spawn_blocking(std::move(task));
                }
            }};
}

template <class Body, class... Params> Command sync(std::string_view name, Body body, Params... params) {
    return command<Where::gui>(name, std::move(body), std::move(params)...);
}
template <class Body, class... Params> Command async(std::string_view name, Body body, Params... params) {
    return command<Where::worker>(name, std::move(body), std::move(params)...);
}
// Async commands whose body blocks for long (folder walks) run on the blocking pool.
template <class Body, class... Params>
Command async_blocking(std::string_view name, Body body, Params... params) {
    return command<Where::blocking>(name, std::move(body), std::move(params)...);
}

} // namespace halvix::binding
