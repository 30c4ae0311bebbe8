// Range reading, content types and the share-file body streams.
#include "commands/smb/ranges.hpp"

#include <array>
#include <charconv>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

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

// An item of the read-ahead: a chunk, or nothing once the file is read to its end or bound.
using Item = std::optional<http::Chunk>;
using ItemChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Item)>;

// Reads the file on the SMB pool one read ahead of the client: each read starts as soon as the
// one before has been handed over, so the reads follow each other without waiting for the
// server's threads, while a read waiting in the channel holds the next back.
class ReadAhead : public std::enable_shared_from_this<ReadAhead> {
public:
    ReadAhead(std::unique_ptr<SmbFile> file, std::uint64_t start, std::optional<std::uint64_t> bound,
              IoExecutor io, StepSink sink)
        : channel(io, 1), file_(std::move(file)), offset_(start), bound_(bound), io_(io),
          sink_(std::move(sink)) {}

    void start() {
        boost::asio::post(io_, [self = shared_from_this()] { self->read_next(); });
    }

    ItemChannel channel;

private:
    void read_next() {
        if (bound_ && offset_ >= *bound_)
            return finish(Item());
        std::size_t wanted =
            bound_ ? static_cast<std::size_t>(std::min<std::uint64_t>(read_size_, *bound_ - offset_))
                   : read_size_;
        std::size_t reading = sink_ ? std::max(wanted, chunk_size) : wanted;
        std::vector<std::uint8_t> buffer(reading);
        auto count = file_->read_at(offset_, buffer);
        if (!count)
            return finish(http::Chunk(std::unexpected(count.error())));
        if (*count == 0)
            return finish(Item());
        buffer.resize(*count);
        if (reading > wanted) {
            std::vector<std::uint8_t> wanted_part(
                buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(*count, wanted)));
            sink_(offset_, std::move(buffer));
            buffer = std::move(wanted_part);
        }
        offset_ += buffer.size();
        read_size_ = std::min(read_size_ * 2, largest_read);
        channel.async_send(boost::system::error_code(), http::Chunk(std::move(buffer)),
                           [self = shared_from_this()](boost::system::error_code error) {
                               if (error) // the client went away
                                   return self->file_->close();
                               boost::asio::post(self->io_, [self] { self->read_next(); });
                           });
    }

    // The file is closed before the last item goes out.
    void finish(Item last) {
        file_->close();
        channel.async_send(boost::system::error_code(), std::move(last), [](boost::system::error_code) {});
    }

    std::unique_ptr<SmbFile> file_;
    std::uint64_t offset_;
    std::optional<std::uint64_t> bound_;
    IoExecutor io_;
    StepSink sink_;
    std::size_t read_size_ = chunk_size;
};

class FileStream : public http::BodyStream {
public:
    FileStream(std::unique_ptr<SmbFile> file, std::uint64_t start, std::optional<std::uint64_t> bound,
               IoExecutor io, StepSink sink)
        : reader_(std::make_shared<ReadAhead>(std::move(file), start, bound, io, std::move(sink))), io_(io) {}

    ~FileStream() override {
        // A client that left early: a started reader stops at its next hand-over and closes the
        // file there; an unstarted one is released on the pool, since its close is a round trip.
        reader_->channel.close();
        if (!started_)
            boost::asio::post(io_, [reader = std::move(reader_)] {});
    }

    http::Task<std::optional<http::Chunk>> next() override {
        if (done_)
            co_return std::nullopt;
        if (!started_) {
            // Not before the first poll: the body of a HEAD answer is never read.
            reader_->start();
            started_ = true;
        }
        auto [error, item] =
            co_await reader_->channel.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        done_ = error || !item || !item->has_value();
        co_return error ? std::nullopt : std::move(item);
    }

private:
    std::shared_ptr<ReadAhead> reader_;
    IoExecutor io_;
    bool started_ = false;
    bool done_ = false;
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
