// A per-call channel: a stream of messages from a native command back to the page.
#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace halvix::framework {

using json = nlohmann::ordered_json;

class Channel {
public:
    using Sink = std::function<void(const json& message)>;

    Channel() = default;
    Channel(std::uint64_t id, Sink sink) : id_(id), sink_(std::make_shared<Sink>(std::move(sink))) {}

    std::uint64_t id() const { return id_; }
    // Safe from any thread; messages keep their order.
    void send(const json& message) const {
        if (sink_)
            (*sink_)(message);
    }

private:
    std::uint64_t id_ = 0;
    std::shared_ptr<Sink> sink_;
};

} // namespace halvix::framework
