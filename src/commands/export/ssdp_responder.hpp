// The SSDP responder of the export server: answers, on UDP port 1900, every search for the export
// service (or for everything) with the address of the database download and the pairing code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

namespace halvix::commands::export_server {

inline constexpr std::string_view export_service_type = "urn:halvix-org:service:export:1";

struct ResponderInputs {
    std::string ip; // the LAN address, dotted decimal
    std::uint16_t port;
    std::string uuid;
    std::string code;
};

// Whether a datagram is a search this responder answers.
bool is_export_search(std::string_view datagram);

// The whole answer datagram.
std::string search_answer(const ResponderInputs& inputs);

class ResponderTask {
public:
    // Sets the socket up and starts answering; a setup failure is printed and leaves a task that
    // has already ended.
    static std::shared_ptr<ResponderTask> spawn(boost::asio::io_context& io, ResponderInputs inputs);
    ~ResponderTask();
    ResponderTask(const ResponderTask&) = delete;
    ResponderTask& operator=(const ResponderTask&) = delete;

    // Closes the socket; no answer goes out once this returns.
    void abort();

    struct Shared;

private:
    explicit ResponderTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

} // namespace halvix::commands::export_server
