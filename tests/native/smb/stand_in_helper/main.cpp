// A stand-in for the SMB helper that misbehaves as it is told: it answers every request as a
// helper with an empty share would, except the first request of one operation, which it answers
// with the bytes of a script, and then it exits or goes on. The script is the file named by
// HALVIX_SMB_STAND_IN_SCRIPT: a line "<operation> exit|stay [<milliseconds>]", then the answer's
// bytes as they are sent, that many milliseconds after the request came (none: at once).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/smb/helper_protocol.hpp"

namespace {

using namespace halvix::smb_protocol;

bool read_exactly(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        auto got = ::read(app_socket, into, count);
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        auto wrote = ::write(app_socket, bytes.data() + sent, bytes.size() - sent);
        if (wrote <= 0)
            return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string well_behaved(Op op) {
    Writer ok;
    ok.u8(static_cast<std::uint8_t>(Outcome::ok));
    switch (op) {
    case Op::open:
        return ok.u32(1).u64(1 << 20).u8(static_cast<std::uint8_t>(Kind::file)).take();
    case Op::list:
        return ok.u32(0).take();
    default:
        return ok.take(); // a read at the end of its file, a connect, a close
    }
}

Op op_named(const std::string& name) {
    if (name == "list")
        return Op::list;
    if (name == "open")
        return Op::open;
    if (name == "read")
        return Op::read;
    return Op::connect;
}

} // namespace

int main() {
    dup2(app_stderr, STDERR_FILENO);
    close(app_stderr);
    const char* path = std::getenv("HALVIX_SMB_STAND_IN_SCRIPT");
    if (!path)
        return 2;
    std::ifstream file(path, std::ios::binary);
    std::string heading;
    std::getline(file, heading);
    std::string script(std::istreambuf_iterator<char>(file), {});
    std::istringstream words(heading);
    std::string op_name, then;
    unsigned delay_ms = 0;
    words >> op_name >> then >> delay_ms;
    auto scripted = op_named(op_name);
    bool done = false;
    std::vector<std::uint8_t> body;
    while (true) {
        std::uint8_t head[length_size];
        if (!read_exactly(head, sizeof head))
            return 0;
        body.resize(body_length(std::span<const std::uint8_t, length_size>(head)));
        if (!read_exactly(body.data(), body.size()) || body.empty())
            return 0;
        auto op = static_cast<Op>(body[0]);
        if (op != scripted || done) {
            if (!write_all(well_behaved(op)))
                return 0;
            continue;
        }
        done = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        write_all(script);
        if (then == "exit")
            return 0;
    }
}
