// FFmpeg behind the player's decoder: custom I/O over memory or a file, the allow-list check,
// conversion to interleaved float, sample-exact seeking and the MP4 end trim FFmpeg leaves out.
#include "commands/audio/decoder.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/audio/ffmpeg_library.hpp"
#include "commands/audio/formats.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace halvix::commands::audio {

namespace {

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return text;
}

std::unexpected<std::string> decode_error(const std::string& cause) {
    return std::unexpected("Decode error: " + cause);
}

// Where the demuxer reads its bytes from; reopened for a second look at MP4 files.
class Input {
public:
    virtual ~Input() = default;
    virtual int read(std::uint8_t* buffer, int size) = 0;
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
};

class MemoryInput final : public Input {
public:
    explicit MemoryInput(AudioBody body) : body_(std::move(body)) {}
    int read(std::uint8_t* buffer, int size) override {
        if (position_ >= body_->size())
            return AVERROR_EOF;
        auto n = std::min<std::size_t>(size, body_->size() - position_);
        std::memcpy(buffer, body_->data() + position_, n);
        position_ += n;
        return static_cast<int>(n);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        auto size = static_cast<std::int64_t>(body_->size());
        std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(position_)
                            : whence == SEEK_END ? size
                                                 : 0;
        if (whence == AVSEEK_SIZE)
            return size;
        if (base + offset < 0)
            return AVERROR(EINVAL);
        position_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }

private:
    AudioBody body_;
    std::size_t position_ = 0;
};

class FileInput final : public Input {
public:
    explicit FileInput(int fd) : fd_(fd) {}
    ~FileInput() override { ::close(fd_); }
    int read(std::uint8_t* buffer, int size) override {
        auto n = ::read(fd_, buffer, size);
        return n > 0 ? static_cast<int>(n) : n == 0 ? AVERROR_EOF : AVERROR(errno);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(fd_, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        auto at = ::lseek(fd_, offset, whence);
        return at >= 0 ? at : AVERROR(errno);
    }

private:
    int fd_;
};

using InputFactory = std::function<std::expected<std::unique_ptr<Input>, std::string>()>;

struct AvioDeleter {
    void operator()(AVIOContext* io) const {
        ffmpeg().av_freep(&io->buffer);
        ffmpeg().avio_context_free(&io);
    }
};
struct FormatDeleter {
    void operator()(AVFormatContext* f) const { ffmpeg().avformat_close_input(&f); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { ffmpeg().swr_free(&s); }
};

// An opened demuxer with the input and I/O context it reads through, released in order.
struct Demuxer {
    std::unique_ptr<Input> input;
    std::unique_ptr<AVIOContext, AvioDeleter> io;
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
};

std::expected<Demuxer, std::string> open_demuxer(const InputFactory& make_input, AVDictionary** options) {
    auto input = make_input();
    if (!input)
        return std::unexpected(input.error());
    constexpr int buffer_size = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(ffmpeg().av_malloc(buffer_size));
    Demuxer d{std::move(*input), nullptr, nullptr};
    d.io.reset(ffmpeg().avio_alloc_context(
        buffer, buffer_size, 0, d.input.get(),
        [](void* opaque, std::uint8_t* buf, int size) {
            return static_cast<Input*>(opaque)->read(buf, size);
        },
        nullptr,
        [](void* opaque, std::int64_t offset, int whence) {
            return static_cast<Input*>(opaque)->seek(offset, whence);
        }));
    d.io->seekable = AVIO_SEEKABLE_NORMAL;
    AVFormatContext* format = ffmpeg().avformat_alloc_context();
    format->pb = d.io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // No file name: the content alone decides the container.
    int rc = ffmpeg().avformat_open_input(&format, "", nullptr, options);
    if (rc < 0)
        return decode_error(av_text(rc));
    d.format.reset(format);
    return d;
}

// An edit list's length is written in the movie's coarse time scale (milliseconds for FFmpeg's
// own muxer), so FFmpeg's end of an MP4 track can miss the real end by a few samples either way;
// FFmpeg 5.1 also decodes the AAC end padding. The media's own sample table is exact: its length
// minus the edit's start is the track. When the edit list agrees with that to within such a
// tick it is that rounding, and the media length wins; otherwise the edit really cuts the track.
std::optional<std::int64_t> mp4_length_in_samples(const InputFactory& make_input, const AVStream& edited,
                                                  std::int64_t edit_start) {
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set(&options, "ignore_editlist", "1", 0);
    auto raw = open_demuxer(make_input, &options);
    ffmpeg().av_dict_free(&options);
    if (!raw || raw->format->nb_streams <= static_cast<unsigned>(edited.index))
        return std::nullopt;
    const AVStream& media = *raw->format->streams[edited.index];
    if (media.duration == AV_NOPTS_VALUE)
        return std::nullopt;
    const int rate = edited.codecpar->sample_rate;
    const AVRational samples{1, rate};
    auto exact = ffmpeg().av_rescale_q(media.duration, media.time_base, samples) - edit_start;
    if (edited.duration == AV_NOPTS_VALUE)
        return exact;
    auto edit = ffmpeg().av_rescale_q(edited.duration, edited.time_base, samples);
    return std::llabs(edit - exact) <= rate / 500 ? exact : edit;
}

} // namespace

struct Decoder::Impl {
    Demuxer demuxer;
    InputFactory make_input;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    std::unique_ptr<SwrContext, SwrDeleter> converter;
    int converter_format = -1; // what the converter takes
    int converter_rate = 0;
    AVChannelLayout converter_layout{};
    std::unique_ptr<AVFrame, FrameDeleter> frame{ffmpeg().av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{ffmpeg().av_packet_alloc()};
    AVStream* stream = nullptr;
    AVChannelLayout layout{};
    int rate = 0;
    std::int64_t start_pts = 0;         // the track's start in stream time
    std::int64_t first_pts = 0;         // the first packet's, at or before the start
    std::int64_t position = 0;          // samples from the track's start of the next frame handed out
    std::int64_t discard_to = -1;       // after a seek: drop decoded samples before this one
    std::int64_t pending_skip = 0;      // encoder delay still to drop
    std::optional<std::int64_t> length; // samples, when the container's end must be applied here
    bool packet_held = false;           // `packet` was read ahead at opening and is still to be decoded
    bool flushed = false;
    bool finished = false;
    std::vector<float> block;

    ~Impl() {
        ffmpeg().av_channel_layout_uninit(&layout);
        ffmpeg().av_channel_layout_uninit(&converter_layout);
    }

    AVFormatContext* format() const { return demuxer.format.get(); }

    // The converter is made for the frames' own format, rate and layout; a stream may change them
    // part-way (concatenated MP3 or AAC files), and a converter made for other frames would read
    // past their buffers. False when no converter can be made for them.
    bool converter_fits() {
        AVChannelLayout in_layout{};
        if (ffmpeg().av_channel_layout_copy(&in_layout, &frame->ch_layout) < 0 ||
            !ffmpeg().av_channel_layout_check(&in_layout)) {
            ffmpeg().av_channel_layout_uninit(&in_layout);
            ffmpeg().av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels > 0
                                                               ? frame->ch_layout.nb_channels
                                                               : layout.nb_channels);
        }
        const bool same = converter && frame->format == converter_format &&
                          frame->sample_rate == converter_rate &&
                          ffmpeg().av_channel_layout_compare(&in_layout, &converter_layout) == 0;
        if (same) {
            ffmpeg().av_channel_layout_uninit(&in_layout);
            return true;
        }
        SwrContext* swr = nullptr;
        ffmpeg().swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, rate, &in_layout,
                                     static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                     nullptr);
        if (!swr || ffmpeg().swr_init(swr) < 0) {
            ffmpeg().swr_free(&swr);
            ffmpeg().av_channel_layout_uninit(&in_layout);
            return false;
        }
        if (converter)
            drain_converter();
        converter.reset(swr);
        converter_format = frame->format;
        converter_rate = frame->sample_rate;
        ffmpeg().av_channel_layout_uninit(&converter_layout);
        converter_layout = in_layout;
        return true;
    }

    // What the old converter still holds (its resampling delay) goes out before the new frames.
    void drain_converter() {
        const int capacity = ffmpeg().swr_get_out_samples(converter.get(), 0);
        if (capacity <= 0)
            return;
        const int channels = layout.nb_channels;
        const std::size_t at = block.size();
        block.resize(at + static_cast<std::size_t>(capacity) * channels);
        auto* out = reinterpret_cast<std::uint8_t*>(block.data() + at);
        const int n = ffmpeg().swr_convert(converter.get(), &out, capacity, nullptr, 0);
        block.resize(at + static_cast<std::size_t>(std::max(n, 0)) * channels);
    }

    // Converts `frame` into `block`, applying a pending seek's discard and the end trim.
    void convert_frame() {
        block.clear();
        if (!converter_fits())
            return;
        const int channels = layout.nb_channels;
        const std::size_t drained = block.size();
        const int capacity = ffmpeg().swr_get_out_samples(converter.get(), frame->nb_samples);
        block.resize(drained + static_cast<std::size_t>(std::max(capacity, 0)) * channels);
        auto* out = reinterpret_cast<std::uint8_t*>(block.data() + drained);
        int n =
            ffmpeg().swr_convert(converter.get(), &out, std::max(capacity, 0),
                                 const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        block.resize(drained + static_cast<std::size_t>(std::max(n, 0)) * channels);
        n = static_cast<int>(block.size() / channels);
        std::int64_t frames = std::max(n, 0);
        // The codec's trims arrive as side data (skipping is manual, see open): the encoder delay
        // may span several frames; the end fill is ignored where the container's length is used.
        std::int64_t discard_end = 0;
        if (const AVFrameSideData* trims =
                ffmpeg().av_frame_get_side_data(frame.get(), AV_FRAME_DATA_SKIP_SAMPLES);
            trims && trims->size >= 8) {
            pending_skip += AV_RL32(trims->data);
            discard_end = length ? 0 : AV_RL32(trims->data + 4);
        }
        // Frames before an edit list's start come flagged; they count against the delay.
        if (frame->flags & AV_FRAME_FLAG_DISCARD) {
            pending_skip = std::max<std::int64_t>(pending_skip - frames, 0);
            block.clear();
            return;
        }
        const std::int64_t skipped = std::min(pending_skip, frames);
        pending_skip -= skipped;
        std::int64_t at = position;
        if (discard_to > 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE)
            at = ffmpeg().av_rescale_q(frame->best_effort_timestamp - start_pts, stream->time_base,
                                       AVRational{1, rate}) +
                 skipped;
        const std::int64_t dropped_before =
            skipped + std::clamp<std::int64_t>(discard_to - at, 0, frames - skipped);
        at += dropped_before - skipped;
        std::int64_t kept = std::max<std::int64_t>(frames - dropped_before - discard_end, 0);
        if (length)
            kept = std::clamp<std::int64_t>(*length - at, 0, kept);
        if (kept > 0)
            discard_to = -1;
        block.erase(block.begin(), block.begin() + dropped_before * channels);
        block.resize(kept * channels);
        frames = kept;
        position = at + frames;
    }

    // Reads the next packet of the track into `packet`; false at the end of the input.
    bool read_packet() {
        if (packet_held) {
            packet_held = false;
            return true;
        }
        while (ffmpeg().av_read_frame(format(), packet.get()) >= 0) {
            if (packet->stream_index == stream->index)
                return true;
            ffmpeg().av_packet_unref(packet.get());
        }
        return false;
    }

    // Reads the first packet ahead, for where the stream really starts.
    void peek_first_packet() {
        first_pts = start_pts;
        if (!read_packet())
            return;
        packet_held = true;
        if (packet->pts != AV_NOPTS_VALUE)
            first_pts = std::min(packet->pts, start_pts);
    }

    // The MP4 end needs the edit's start, which shows as the first packet's negative time stamp.
    void find_mp4_length() {
        auto edit_start =
            ffmpeg().av_rescale_q(start_pts - first_pts, stream->time_base, AVRational{1, rate});
        length = mp4_length_in_samples(make_input, *stream, edit_start);
    }

    std::span<const float> next_block() {
        int errors = 0;
        while (!finished) {
            int rc = ffmpeg().avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                convert_frame();
                ffmpeg().av_frame_unref(frame.get());
                if (length && position >= *length && block.empty())
                    finished = true;
                if (!block.empty())
                    return block;
                continue;
            }
            if (rc == AVERROR_EOF) {
                finished = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) {
                // A damaged frame is skipped; a stream that yields nothing but damage ends.
                if (++errors > 64)
                    finished = true;
                continue;
            }
            if (flushed) {
                finished = true;
                break;
            }
            if (!read_packet()) {
                ffmpeg().avcodec_send_packet(codec.get(), nullptr);
                flushed = true;
                continue;
            }
            if (ffmpeg().avcodec_send_packet(codec.get(), packet.get()) < 0 && ++errors > 64)
                finished = true;
            ffmpeg().av_packet_unref(packet.get());
        }
        block.clear();
        return block;
    }

    std::expected<void, std::string> seek(std::chrono::nanoseconds to) {
        const std::int64_t target = llround(static_cast<double>(to.count()) * rate / 1e9);
        // Codecs with overlapping frames (AAC, MP3) need the frame before the target decoded too.
        // The start is the first packet itself, which may lie before the track's start (the
        // priming frame of an edit list).
        const int preroll = stream->codecpar->seek_preroll > 0 ? stream->codecpar->seek_preroll
                                                               : std::max(stream->codecpar->frame_size, 0);
        const std::int64_t ts =
            target == 0
                ? first_pts
                : start_pts + ffmpeg().av_rescale_q(target - preroll, AVRational{1, rate}, stream->time_base);
        int rc = ffmpeg().av_seek_frame(format(), stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0)
            return std::unexpected(av_text(rc));
        if (packet_held) {
            ffmpeg().av_packet_unref(packet.get());
            packet_held = false;
        }
        ffmpeg().avcodec_flush_buffers(codec.get());
        if (converter)
            ffmpeg().swr_init(converter.get());
        position = target;
        // Time stamps after a seek place the frames; at the start there is nothing to drop, and
        // some streams' stamps are off by a block there (Ogg Vorbis opening with a short block).
        discard_to = target;
        pending_skip = 0;
        flushed = false;
        finished = false;
        return {};
    }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::~Decoder() = default;

std::expected<std::unique_ptr<Decoder>, std::string> Decoder::open(AudioBody body, const std::string& path) {
    if (const auto& loaded = load_ffmpeg(); !loaded)
        return decode_error(loaded.error());
    InputFactory make_input;
    if (body) {
        make_input = [body]() -> std::expected<std::unique_ptr<Input>, std::string> {
            return std::make_unique<MemoryInput>(body);
        };
    } else {
        make_input = [path]() -> std::expected<std::unique_ptr<Input>, std::string> {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::unexpected("File error: " + std::string(std::strerror(errno)));
            struct stat st;
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                ::close(fd);
                return std::unexpected("File error: " + std::string(std::strerror(EISDIR)));
            }
            return std::make_unique<FileInput>(fd);
        };
    }
    auto demuxer = open_demuxer(make_input, nullptr);
    if (!demuxer)
        return std::unexpected(demuxer.error());
    auto impl = std::make_unique<Impl>();
    impl->demuxer = std::move(*demuxer);
    impl->make_input = make_input;
    AVFormatContext* format = impl->format();
    const std::string container = format->iformat->name;
    if (!container_allowed(container))
        return decode_error("unsupported container " + container);
    int rc = ffmpeg().avformat_find_stream_info(format, nullptr);
    if (rc < 0)
        return decode_error(av_text(rc));
    const AVCodec* codec = nullptr;
    int index = ffmpeg().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0)
        return decode_error(index == AVERROR_DECODER_NOT_FOUND ? "no decoder for the audio track"
                                                               : "no audio track found");
    AVStream* stream = format->streams[index];
    const AVCodecParameters* params = stream->codecpar;
    if (!codec_allowed(params->codec_id))
        return decode_error(std::string("unsupported codec ") + ffmpeg().avcodec_get_name(params->codec_id));
    if (params->sample_rate <= 0 || params->ch_layout.nb_channels <= 0)
        return decode_error("the audio track has no sample rate or channels");
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    impl->codec.reset(ffmpeg().avcodec_alloc_context3(codec));
    ffmpeg().avcodec_parameters_to_context(impl->codec.get(), params);
    impl->codec->pkt_timebase = stream->time_base;
    // The trims are applied here, so that a container's exact length can replace the codec's end
    // fill where FFmpeg 5.1 gets that wrong.
    impl->codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    rc = ffmpeg().avcodec_open2(impl->codec.get(), codec, nullptr);
    if (rc < 0)
        return decode_error(av_text(rc));

    impl->stream = stream;
    impl->rate = params->sample_rate;
    if (ffmpeg().av_channel_layout_check(&params->ch_layout) &&
        params->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        ffmpeg().av_channel_layout_copy(&impl->layout, &params->ch_layout);
    else
        ffmpeg().av_channel_layout_default(&impl->layout, params->ch_layout.nb_channels);
    impl->start_pts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    impl->peek_first_packet();
    if (container.starts_with("mov,"))
        impl->find_mp4_length();
    else if (container == "ogg" && stream->duration != AV_NOPTS_VALUE)
        // The last granule position is exact; FFmpeg 5.1 trims a block too much from the end of
        // Vorbis streams that open with a short block.
        impl->length = ffmpeg().av_rescale_q(stream->duration, stream->time_base, AVRational{1, impl->rate});
    return std::unique_ptr<Decoder>(new Decoder(std::move(impl)));
}

int Decoder::sample_rate() const {
    return impl_->rate;
}
const AVChannelLayout& Decoder::layout() const {
    return impl_->layout;
}

std::optional<std::chrono::nanoseconds> Decoder::duration() const {
    using std::chrono::nanoseconds;
    const AVStream* stream = impl_->stream;
    if (impl_->length)
        return nanoseconds(ffmpeg().av_rescale(*impl_->length, 1'000'000'000, impl_->rate));
    if (stream->duration != AV_NOPTS_VALUE)
        return nanoseconds(
            ffmpeg().av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1'000'000'000}));
    if (impl_->format()->duration != AV_NOPTS_VALUE)
        return nanoseconds(ffmpeg().av_rescale(impl_->format()->duration, 1'000'000'000, AV_TIME_BASE));
    return std::nullopt;
}

std::span<const float> Decoder::next_block() {
    return impl_->next_block();
}

std::expected<void, std::string> Decoder::seek(std::chrono::nanoseconds position) {
    return impl_->seek(position);
}

} // namespace halvix::commands::audio
