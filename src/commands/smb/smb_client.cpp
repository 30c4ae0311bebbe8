// The app's side of an SMB client: requests to its helper, answers read back into the client's
// results.
#include "commands/smb/smb_client.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace halvix::commands::smb {

namespace {

using smb_protocol::Op;
using smb_protocol::Outcome;
using smb_protocol::Reader;
using smb_protocol::Writer;

// Characters that would make the address name another server, or a user, or a port.
bool bad_host_char(unsigned char c) {
    // The first test also catches a zero byte, which strchr would otherwise find as the end of its
    // own list. Bytes of 0x80 and above pass, so a name in UTF-8 is accepted.
    return c <= ' ' || c == 0x7f || std::strchr("/\\@:?#%[]", c) != nullptr;
}

bool no_fields(const HelperProcess::Answer& answer) {
    return answer.body.empty();
}

} // namespace

std::expected<UncPath, std::string> parse_unc(std::string_view text) {
    if (!text.starts_with("\\\\"))
        return std::unexpected("a share path begins with two backslashes: " + std::string(text));
    auto rest = text.substr(2);
    // For "\\nas\music" the rest is "nas\music", which splits at 3 into "nas" and "music". Without
    // a separator the whole rest is taken as the host, so a bad server name is reported before a
    // missing share name.
    auto separator = rest.find('\\');
    auto host = rest.substr(0, separator);
    if (host.empty())
        return std::unexpected("no server name in " + std::string(text));
    if (std::ranges::any_of(host, [](char c) { return bad_host_char(static_cast<unsigned char>(c)); }))
        return std::unexpected("invalid character in server name " + std::string(host));
    if (separator == std::string_view::npos || separator + 1 == rest.size())
        return std::unexpected("no share name in " + std::string(text));
    auto share = rest.substr(separator + 1);
    // A trailing backslash counts as a path too: "\\nas\music\" is refused.
    if (share.find_first_of("\\/") != std::string_view::npos)
        return std::unexpected("a share name holds no path: " + std::string(share));
    if (std::ranges::any_of(share, [](unsigned char c) { return c < ' ' || c == 0x7f; }))
        return std::unexpected("invalid character in share name " + std::string(share));
    return UncPath{std::string(host), std::string(share)};
}

std::shared_ptr<SmbClient> SmbClient::make(std::optional<std::uint16_t> port,
                                           std::shared_ptr<SmbHelpers> helpers,
                                           std::shared_ptr<HelperProcess> helper) {
    // The constructor is private, so std::make_shared could not reach it. Clients have to be held
    // by a shared_ptr, because open_file() calls shared_from_this().
    return std::shared_ptr<SmbClient>(new SmbClient(port, std::move(helpers), std::move(helper)));
}

std::expected<void, std::string> SmbClient::call(const std::string& request,
                                                 std::chrono::milliseconds silence,
                                                 const AnswerFields& take_fields,
                                                 std::span<std::uint8_t> data_buffer) {
    // Held for the whole exchange, the taking of the fields included. The mutex is not recursive,
    // so take_fields must not call this client again.
    std::lock_guard lock(calls_);
    // Tested under the lock, so that a call which waited while another one lost the connection
    // fails with that loss's text and sends nothing.
    if (broken())
        return std::unexpected(lost_text_);
    if (!helper_) {
        auto started = helpers_->start();
        // A helper that does not start here is not recorded as a loss: helper_ stays empty and the
        // next call tries again. A successful start clears the flag of an earlier failure.
        unstarted_ = !started;
        if (!started)
            return std::unexpected(started.error());
        helper_ = std::move(*started);
    }
    auto answer = helper_->call(request, silence, data_buffer);
    if (!answer) {
        unstarted_ = !answer.error().started;
        return std::unexpected(lose(answer.error().loss, answer.error().text));
    }
    if (answer->outcome == Outcome::ok) {
        if (!take_fields(*answer))
            return std::unexpected(lose_helper());
        return {};
    }
    // An answer other than ok carries the display text and then one byte for the loss. The byte is
    // cast unchecked, so the range test below has to come before any use of it.
    Reader reader(answer->body);
    auto text = reader.text();
    auto loss = static_cast<smb_protocol::Loss>(reader.u8());
    if (!reader.complete() || loss > smb_protocol::Loss::timed_out)
        return std::unexpected(lose_helper());
    if (loss != smb_protocol::Loss::none)
        return std::unexpected(lose(loss, std::move(text)));
    // A refusal without a loss, such as a missing file, leaves the client usable for the next
    // call.
    return std::unexpected(std::move(text));
}

std::string SmbClient::lose(smb_protocol::Loss loss, std::string text) {
    lost_text_ = std::move(text);
    lost_ = loss;
    return lost_text_;
}

// Needs a helper that has answered: call() comes here only after an exchange with it, when helper_
// is set.
std::string SmbClient::lose_helper() {
    auto lost = helper_->broke_protocol();
    return lose(lost.loss, std::move(lost.text));
}

std::expected<void, std::string> SmbClient::connect(const UncPath& share, const std::string& username,
                                                    const std::string& password) {
    // The fields go out in a fixed order that the helper has to read back alike. Port 0 stands for
    // no port given.
    return call(Writer()
                    .op(Op::connect)
                    .text(share.host)
                    .text(share.share)
                    .text(username)
                    .text(password)
                    .u16(port_.value_or(0))
                    .take(),
                listing_time, no_fields);
}

std::expected<std::vector<DirEntry>, std::string> SmbClient::list_directory(std::string_view relative_path) {
    std::vector<DirEntry> entries;
    auto listed = call(Writer().op(Op::list).text(relative_path).take(), listing_time,
                       [&entries](const HelperProcess::Answer& answer) {
                           Reader reader(answer.body);
                           auto count = reader.u32();
                           // An entry takes at least its name's length and its directory flag: a
                           // count that the answer cannot hold must not size the list.
                           constexpr std::size_t smallest_entry = 4 + 1;
                           // With 12 bytes left at most 2 entries fit (12 / 5), so a count of 3 is
                           // refused before anything is allocated.
                           if (count > reader.left() / smallest_entry)
                               return false;
                           entries.resize(count);
                           for (auto& entry : entries) {
                               entry.name = reader.text();
                               entry.is_directory = reader.u8() != 0;
                           }
                           // A false result makes call() fail, so entries filled in halfway never
                           // reach the caller.
                           return reader.complete();
                       });
    if (!listed)
        return std::unexpected(listed.error());
    return entries;
}

std::expected<std::unique_ptr<SmbFile>, std::string> SmbClient::open_file(std::string_view relative_path) {
    std::uint32_t handle = 0;
    std::uint64_t size = 0;
    auto kind = smb_protocol::Kind::file;
    auto opened = call(Writer().op(Op::open).text(relative_path).take(), helpers_->settings().silence,
                       [&](const HelperProcess::Answer& answer) {
                           Reader reader(answer.body);
                           handle = reader.u32();
                           size = reader.u64();
                           kind = static_cast<smb_protocol::Kind>(reader.u8());
                           return reader.complete() && kind <= smb_protocol::Kind::directory;
                       });
    if (!opened)
        return std::unexpected(opened.error());
    // Made before the kind is looked at, so that the handle has an owner that closes it, for a
    // directory as well. This runs after call() has released the lock, which close() takes again.
    std::unique_ptr<SmbFile> file(new SmbFile(shared_from_this(), handle, size));
    if (kind == smb_protocol::Kind::directory) {
        file->close();
        return std::unexpected("File Is A Directory (0xC00000BA)");
    }
    return file;
}

SmbFile::~SmbFile() {
    close();
}

std::expected<std::size_t, std::string> SmbFile::read_at(std::uint64_t offset,
                                                         std::span<std::uint8_t> buffer) {
    if (!handle_)
        return std::unexpected("the file is closed");
    std::size_t count = 0;
    auto read = client_->call(
        Writer().op(Op::read).u32(*handle_).u64(offset).u32(static_cast<std::uint32_t>(buffer.size())).take(),
        client_->helpers_->settings().silence,
        [&count](const HelperProcess::Answer& answer) {
            // The bytes themselves go straight into the buffer; the answer only tells how many
            // came, and its body has to be empty.
            count = answer.data;
            return no_fields(answer);
        },
        buffer);
    if (!read)
        return std::unexpected(read.error());
    return count;
}

void SmbFile::close() {
    // The handle is cleared before the request is sent, so it is sent at most once: the destructor
    // after an explicit close() finds none, even if that close failed.
    auto handle = std::exchange(handle_, std::nullopt);
    if (!handle)
        return;
    // A close runs where nothing may throw (a destructor, a thread of the SMB pool); one that
    // cannot be sent leaves the file to the server, which closes it with the connection.
    try {
        // The result is dropped on purpose. On a client that has lost its connection, call()
        // returns at once without a request.
        client_->call(Writer().op(Op::close).u32(*handle).take(), client_->helpers_->settings().silence,
                      no_fields);
    } catch (const std::exception&) {
    }
}

} // namespace halvix::commands::smb
