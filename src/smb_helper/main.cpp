// An SMB client in a process of its own, started by the app for one library, one scan, or the
// connectivity checks one after another: it answers the app's requests over the socket at
// descriptor 3, one after another, on one thread.
// A server that stops answering holds up this process only, which the app then kills.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/smb/helper_protocol.hpp"
#include "smb_helper/samba_client.hpp"

namespace {

using namespace halvix::smb_protocol;
using halvix::smb_helper::Failure;
using halvix::smb_helper::SambaClient;

bool read_exactly(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        auto got = ::read(app_socket, into, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(const void* bytes, std::size_t size) {
    auto* from = static_cast<const char*>(bytes);
    while (size > 0) {
        auto wrote = ::write(app_socket, from, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        from += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string failed(const Failure& failure) {
    return Writer()
        .u8(static_cast<std::uint8_t>(Outcome::failed))
        .text(failure.text)
        .u8(static_cast<std::uint8_t>(failure.loss))
        .take();
}

Writer ok() {
    Writer writer;
    writer.u8(static_cast<std::uint8_t>(Outcome::ok));
    return writer;
}

// A read's bytes go to the app in parts, each as soon as the server has sent it: the app waits for
// its helper as long as bytes keep coming, so a slow but live server is waited for however long
// the whole read takes. A part comes within the silence down to a few hundred kbit/s, and its
// round trip costs little on a LAN.
constexpr std::size_t read_part = 256 << 10;

// Sends the read's parts, then answers it: ok, or the failure alone (the parts already sent are
// the app's to drop). Nothing once the app has gone.
std::optional<std::string> read_in_parts(SambaClient& client, Reader& request,
                                         std::vector<std::uint8_t>& part) {
    auto handle = request.u32();
    auto offset = request.u64();
    auto size = std::min(request.u32(), largest_message - 64);
    constexpr std::size_t head = length_size + 1;
    part.resize(head + read_part);
    part[length_size] = static_cast<std::uint8_t>(Outcome::part);
    std::size_t done = 0;
    while (done < size) {
        auto wanted = std::min<std::size_t>(read_part, size - done);
        auto count = client.read(handle, offset + done, std::span(part).subspan(head, wanted));
        if (!count)
            return failed(count.error());
        if (*count == 0)
            break;
        auto length = static_cast<std::uint32_t>(1 + *count);
        for (std::size_t i = 0; i < length_size; ++i)
            part[i] = static_cast<std::uint8_t>((length >> (8 * i)) & 0xff);
        if (!write_all(part.data(), head + *count))
            return std::nullopt;
        done += *count;
        if (*count < wanted)
            break; // the end of the file
    }
    return ok().take();
}

// The answer to one request, after a read's parts; nothing once the app has gone.
std::optional<std::string> answer(std::optional<SambaClient>& kept, Reader& request,
                                  std::vector<std::uint8_t>& part) {
    auto& client = *kept;
    auto op = static_cast<Op>(request.u8());
    switch (op) {
    case Op::connect: {
        auto host = request.text(), share = request.text(), username = request.text(),
             password = request.text();
        auto port = request.u16();
        if (auto done = client.connect(host, share, username, password, port); !done)
            return failed(done.error());
        return ok().take();
    }
    case Op::list: {
        auto entries = client.list(request.text());
        if (!entries)
            return failed(entries.error());
        auto writer = ok();
        writer.u32(static_cast<std::uint32_t>(entries->size()));
        for (const auto& entry : *entries)
            writer.text(entry.name).u8(entry.is_directory);
        return writer.take();
    }
    case Op::open: {
        auto file = client.open(request.text());
        if (!file)
            return failed(file.error());
        return ok().u32(file->handle).u64(file->size).u8(static_cast<std::uint8_t>(file->kind)).take();
    }
    case Op::read:
        return read_in_parts(client, request, part);
    case Op::close:
        client.close(request.u32());
        return ok().take();
    case Op::disconnect:
        // A new client with a new library context: nothing of the last connection (its session,
        // its share, the server's answer to the probe) serves the next connect.
        kept.emplace();
        return ok().take();
    }
    return failed({"unknown request"});
}

} // namespace

int main(int argc, char** argv) {
    // Past the loader: nothing more of this process's is a reason why it did not run.
    dup2(app_stderr, STDERR_FILENO);
    close(app_stderr);
    // The app may go at any moment; a write to its closed socket must fail, not end this process
    // before its client is let go.
    signal(SIGPIPE, SIG_IGN);
    // Dies with the thread of the app that started it; an app gone before this took effect left
    // this process to another parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 2 || getppid() != static_cast<pid_t>(std::atol(argv[1])))
        return 1;
    std::optional<SambaClient> client(std::in_place);
    std::vector<std::uint8_t> body, part;
    while (true) {
        std::uint8_t head[length_size];
        if (!read_exactly(head, sizeof head))
            return 0; // the app let this helper go
        auto length = body_length(std::span<const std::uint8_t, length_size>(head));
        if (length > largest_message)
            return 1;
        body.resize(length);
        if (!read_exactly(body.data(), length))
            return 0;
        Reader request(body);
        auto reply = answer(client, request, part);
        if (!reply || !write_all(reply->data(), reply->size()))
            return 0;
    }
}
