// An SMB client in a process of its own, started by the app for one library (or one check or scan):
// it answers the app's requests over the socket at descriptor 3, one after another, on one thread.
// A server that stops answering holds up this process only, which the app then kills.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

bool write_all(std::vector<iovec> parts) {
    std::size_t first = 0;
    while (first < parts.size()) {
        auto wrote = ::writev(app_socket, parts.data() + first, static_cast<int>(parts.size() - first));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        auto left = static_cast<std::size_t>(wrote);
        while (first < parts.size() && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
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

// The answer to one request; a read's bytes go in `bytes` behind it, so they are not copied.
std::string answer(SambaClient& client, Reader& request, std::vector<std::uint8_t>& bytes) {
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
    case Op::read: {
        auto handle = request.u32();
        auto offset = request.u64();
        auto size = std::min(request.u32(), largest_message - 64);
        bytes.resize(size);
        auto count = client.read(handle, offset, bytes);
        if (!count)
            return failed(count.error());
        bytes.resize(*count);
        auto head = ok().take();
        // The length covers the bytes that follow the head.
        auto length = static_cast<std::uint32_t>(head.size() - length_size + *count);
        for (std::size_t i = 0; i < length_size; ++i)
            head[i] = static_cast<char>((length >> (8 * i)) & 0xff);
        return head;
    }
    case Op::close:
        client.close(request.u32());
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
    SambaClient client;
    std::vector<std::uint8_t> body, bytes;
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
        bytes.clear();
        auto reply = answer(client, request, bytes);
        if (!write_all({{reply.data(), reply.size()}, {bytes.data(), bytes.size()}}))
            return 0;
    }
}
