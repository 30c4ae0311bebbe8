// Range reading, content types and the share-file body streams.
#include "commands/smb/ranges.hpp"

#include <array>
#include <charconv>
#include <mutex>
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
// reads no more than it needs and its first bytes come soon, while a long stream goes in few
// hand-overs between the reads and the writes. The helper's parts keep a large read alive on a
// slow link.
constexpr std::size_t largest_read = 4 << 20;

// An item of the read-ahead: a chunk, or nothing once the file is read to its end or bound.
using Item = std::optional<http::Chunk>;
using ItemChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Item)>;

// Steps of one stream in memory at once: one that the client is sent while the next is read.
constexpr std::size_t steps_in_memory = 2;

// Reads the file in its library's lane ahead of the client: the next step is read while the one
// before is written out, and reading waits only while both steps are still the client's. Written
// steps come back and are read into again, so a long stream reuses the same memory instead of
// faulting in fresh pages for every read. One step per turn in the lane (the first may share the
// turn of the open): the other streams and requests of the library take their turns in between.
class ReadAhead : public std::enable_shared_from_this<ReadAhead> {
public:
    ReadAhead(std::unique_ptr<SmbFile> file, std::uint64_t start, std::optional<std::uint64_t> bound,
              IoExecutor io, StepSink sink)
        : channel(io, steps_in_memory), file_(std::move(file)), offset_(start), bound_(bound), io_(io),
          sink_(std::move(sink)) {}

    void start() {
        boost::asio::post(io_, [self = shared_from_this()] { self->read_on(); });
    }

    // Called in the lane: the first step is read in the caller's turn, and the next waits for
    // start(), once the client asks for more than that step. A client that takes nothing (an
    // HTTP/2 window that never opens) holds one step, not two, and no more turns of the lane than
    // the open's.
    void read_first_here() { read_on(false); }

    // A step that has been written out, for a later read.
    void give_back(std::vector<std::uint8_t> bytes) {
        bool resume = false;
        {
            std::lock_guard lock(mutex_);
            spares_.push_back(std::move(bytes));
            --lent_;
            resume = std::exchange(waiting_, false);
        }
        if (resume)
            boost::asio::post(io_, [self = shared_from_this()] { self->read_on(); });
    }

    ItemChannel channel;

private:
    // Reads the next step, then queues the one after, until the end or until both steps are out
    // with the client. It runs on the SMB pool, which nothing thrown may leave: a throw ends the
    // stream as a failed read does.
    void read_on(bool go_on = true) {
        try {
            read_step(go_on);
        } catch (const std::exception& thrown) {
            if (!finished_)
                finish(http::Chunk(std::unexpected(thrown_text(thrown))));
        }
    }

    void read_step(bool go_on) {
        if (finished_)
            return; // the first step was the last
        if (bound_ && offset_ >= *bound_)
            return finish(Item());
        std::vector<std::uint8_t> buffer;
        {
            std::lock_guard lock(mutex_);
            if (lent_ == steps_in_memory) {
                waiting_ = true;
                return;
            }
            if (!spares_.empty()) {
                buffer = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        std::size_t wanted =
            bound_ ? static_cast<std::size_t>(std::min<std::uint64_t>(read_size_, *bound_ - offset_))
                   : read_size_;
        std::size_t reading = sink_ ? std::max(wanted, chunk_size) : wanted;
        if (buffer.capacity() < reading)
            buffer = std::vector<std::uint8_t>(reading); // not grown: the old bytes need no copy
        else
            buffer.resize(reading);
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
        {
            std::lock_guard lock(mutex_);
            ++lent_;
        }
        // The channel holds as many items as there are steps, so only a close refuses one.
        if (!channel.try_send(boost::system::error_code(), http::Chunk(std::move(buffer))))
            return file_->close(); // the client went away
        if (bound_ && offset_ >= *bound_)
            return finish(Item());
        if (go_on)
            boost::asio::post(io_, [self = shared_from_this()] { self->read_on(); });
    }

    // The last item goes out before the file is closed, and the close waits for the lane's next
    // turn: neither the answer nor a first read made in the turn of the open waits for the close's
    // round trip.
    void finish(Item last) {
        finished_ = true;
        channel.async_send(boost::system::error_code(), std::move(last), [](boost::system::error_code) {});
        boost::asio::post(io_, [self = shared_from_this()] { self->file_->close(); });
    }

    std::unique_ptr<SmbFile> file_;
    std::uint64_t offset_;
    std::optional<std::uint64_t> bound_;
    IoExecutor io_;
    StepSink sink_;
    std::size_t read_size_ = chunk_size;
    bool finished_ = false; // touched in the lane only

    std::mutex mutex_;
    std::size_t lent_ = 0; // steps sent and not given back
    std::vector<std::vector<std::uint8_t>> spares_;
    bool waiting_ = false; // the reader stopped for want of a step
};

class FileStream : public http::BodyStream {
public:
    FileStream(std::unique_ptr<SmbFile> file, std::uint64_t start, std::optional<std::uint64_t> bound,
               IoExecutor io, FirstRead first_read, StepSink sink)
        : reader_(std::make_shared<ReadAhead>(std::move(file), start, bound, io, std::move(sink))), io_(io) {
        if (first_read == FirstRead::now) {
            reader_->read_first_here();
            first_step_ready_ = true;
        }
    }

    ~FileStream() override {
        // A client that left early: a reader in the middle of a read stops at its hand-over and
        // closes the file there; an idle one is released on the pool, since its close is a round
        // trip.
        reader_->channel.close();
        boost::asio::post(io_, [reader = std::move(reader_)] {});
    }

    void recycle(std::vector<std::uint8_t> bytes) override { reader_->give_back(std::move(bytes)); }

    http::Task<std::optional<http::Chunk>> next() override {
        if (done_)
            co_return std::nullopt;
        // Not before the first poll: the body of a HEAD answer is never read. A first step read with
        // the open is taken first, and the reading goes on only when the client asks for more: the
        // server takes the first step before the answer's head goes out, whether or not its client
        // takes any of it.
        if (first_step_ready_)
            first_step_ready_ = false;
        else if (!started_) {
            reader_->start();
            started_ = true;
        }
        // A step already read is taken at once: a wait, even one that is ready, completes through
        // the runtime's queue, often on another of its threads.
        std::optional<Item> taken;
        reader_->channel.try_receive(
            [&](boost::system::error_code error, Item item) { taken = error ? Item() : std::move(item); });
        if (!taken) {
            auto [error, item] =
                co_await reader_->channel.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
            taken = error ? Item() : std::move(item);
        }
        done_ = !*taken || !(*taken)->has_value();
        co_return std::move(*taken);
    }

private:
    std::shared_ptr<ReadAhead> reader_;
    IoExecutor io_;
    bool first_step_ready_ = false; // read with the open, not yet taken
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

std::unique_ptr<http::BodyStream> full_body_stream(std::unique_ptr<SmbFile> file, IoExecutor io,
                                                   FirstRead first_read) {
    return std::make_unique<FileStream>(std::move(file), 0, std::nullopt, io, first_read, StepSink{});
}

std::unique_ptr<http::BodyStream> range_body_stream(std::unique_ptr<SmbFile> file, std::uint64_t start,
                                                    std::uint64_t bound, IoExecutor io, FirstRead first_read,
                                                    StepSink sink) {
    return std::make_unique<FileStream>(std::move(file), start, bound, io, first_read, std::move(sink));
}

} // namespace halvix::commands::smb
