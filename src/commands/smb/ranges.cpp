// Range reading, content types and the share-file body streams.
#include "commands/smb/ranges.hpp"

#include <array>
#include <charconv>
#include <utility>

#include <boost/asio/post.hpp>

#include "http/blocking.hpp"

namespace halvix::commands::smb {

namespace {

// An optional "+", then one or more digits, the value fitting 64 bits; nothing else.
std::optional<std::uint64_t> decimal(std::string_view piece) {
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    if (piece.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

// Reads start at 64 KiB and double as a stream goes on, up to this: a probe or a short range
// reads no more than it needs, and a long stream is read in requests that the SMB client
// pipelines, not in one round trip per 64 KiB.
constexpr std::size_t largest_read = 1 << 20;

class FileStream : public http::BodyStream {
public:
    FileStream(std::unique_ptr<SmbFile> file, std::uint64_t start, std::optional<std::uint64_t> bound,
               IoExecutor io, StepSink sink)
        : file_(std::move(file)), offset_(start), bound_(bound), io_(io), sink_(std::move(sink)) {}

    ~FileStream() override {
        // A client that left early: the close is a network round trip, kept off the server's threads.
        if (file_)
            boost::asio::post(io_, [file = std::move(file_)] {});
    }

    http::Task<std::optional<http::Chunk>> next() override {
        if (!file_)
            co_return std::nullopt;
        if (bound_ && offset_ >= *bound_) {
            co_await finish();
            co_return std::nullopt;
        }
        std::size_t wanted =
            bound_ ? static_cast<std::size_t>(std::min<std::uint64_t>(read_size_, *bound_ - offset_))
                   : read_size_;
        std::size_t reading = sink_ ? std::max(wanted, chunk_size) : wanted;
        auto read = co_await http::run_blocking(io_, [file = file_.get(), offset = offset_, reading] {
            std::pair<std::vector<std::uint8_t>, std::expected<std::size_t, std::string>> out{
                std::vector<std::uint8_t>(reading), std::size_t{0}};
            out.second = file->read_at(offset, out.first);
            return out;
        });
        auto& [buffer, count] = read;
        if (!count) {
            co_await finish();
            co_return http::Chunk(std::unexpected(count.error()));
        }
        if (*count == 0) {
            co_await finish();
            co_return std::nullopt;
        }
        buffer.resize(*count);
        if (reading > wanted) {
            std::vector<std::uint8_t> wanted_part(
                buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(*count, wanted)));
            sink_(offset_, std::move(buffer));
            buffer = std::move(wanted_part);
        }
        offset_ += buffer.size();
        read_size_ = std::min(read_size_ * 2, largest_read);
        co_return http::Chunk(std::move(buffer));
    }

private:
    http::Task<void> finish() {
        // Named, not a temporary of the co_await: see the proxy's connect step.
        auto close = [file = std::move(file_)] { file->close(); };
        co_await http::run_blocking(io_, std::move(close));
    }

    std::unique_ptr<SmbFile> file_;
    std::uint64_t offset_;
    std::optional<std::uint64_t> bound_;
    IoExecutor io_;
    StepSink sink_;
    std::size_t read_size_ = chunk_size;
};

} // namespace

std::optional<ByteRange> parse_range_header(const http::Headers& headers) {
    auto value = headers.get("range");
    if (!value)
        return std::nullopt;
    for (unsigned char c : *value)
        if (!((c >= 32 && c <= 126) || c == '\t'))
            return std::nullopt;
    if (!value->starts_with("bytes="))
        return std::nullopt;
    auto rest = value->substr(6);
    auto dash = rest.find('-');
    auto start = decimal(rest.substr(0, dash));
    if (!start)
        return std::nullopt;
    if (dash == std::string_view::npos)
        return ByteRange{*start, std::nullopt};
    auto after = rest.substr(dash + 1);
    return ByteRange{*start, decimal(after.substr(0, after.find('-')))};
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types = {{
        {"wv", "audio/x-wavpack"},
        {"mp3", "audio/mpeg"},
        {"ogg", "audio/ogg"},
        {"wav", "audio/wav"},
        {"m4a", "audio/mp4"},
        {"aac", "audio/mp4"},
        {"wma", "audio/x-ms-wma"},
        {"ape", "audio/x-ape"},
        {"flac", "audio/flac"},
        {"opus", "audio/opus"},
    }};
    auto dot = path.rfind('.');
    std::string piece(dot == std::string_view::npos ? path : path.substr(dot + 1));
    // ASCII lower-casing suffices: no other character lower-cases into these extensions.
    for (auto& c : piece)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    for (const auto& [extension, type] : types)
        if (piece == extension)
            return type;
    return "application/octet-stream";
}

std::unique_ptr<http::BodyStream> full_body_stream(std::unique_ptr<SmbFile> file, IoExecutor io) {
    return std::make_unique<FileStream>(std::move(file), 0, std::nullopt, io, StepSink{});
}

std::unique_ptr<http::BodyStream> range_body_stream(std::unique_ptr<SmbFile> file, std::uint64_t start,
                                                    std::uint64_t bound, IoExecutor io, StepSink sink) {
    return std::make_unique<FileStream>(std::move(file), start, bound, io, std::move(sink));
}

} // namespace halvix::commands::smb
