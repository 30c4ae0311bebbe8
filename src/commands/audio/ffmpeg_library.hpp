// FFmpeg's functions as the player calls them: loaded with their libraries on the first decoder
// open instead of at every start.
#pragma once

#include <expected>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace halvix::commands::audio {

// Each function the player uses, with the library that exports it.
#define HALVIX_FFMPEG_FUNCTIONS(X)                                                                           \
    X(avutil, av_channel_layout_check)                                                                       \
    X(avutil, av_channel_layout_compare)                                                                     \
    X(avutil, av_channel_layout_copy)                                                                        \
    X(avutil, av_channel_layout_default)                                                                     \
    X(avutil, av_channel_layout_uninit)                                                                      \
    X(avutil, av_dict_free)                                                                                  \
    X(avutil, av_dict_set)                                                                                   \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_get_side_data)                                                                        \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_freep)                                                                                      \
    X(avutil, av_get_bytes_per_sample)                                                                       \
    X(avutil, av_log_set_level)                                                                              \
    X(avutil, av_malloc)                                                                                     \
    X(avutil, av_rescale)                                                                                    \
    X(avutil, av_rescale_q)                                                                                  \
    X(avutil, av_strerror)                                                                                   \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_flush_buffers)                                                                        \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_get_name)                                                                             \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_parameters_to_context)                                                                \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(avformat, av_find_best_stream)                                                                         \
    X(avformat, av_read_frame)                                                                               \
    X(avformat, av_seek_frame)                                                                               \
    X(avformat, avformat_alloc_context)                                                                      \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avio_alloc_context)                                                                          \
    X(avformat, avio_context_free)                                                                           \
    X(swresample, swr_alloc_set_opts2)                                                                       \
    X(swresample, swr_convert)                                                                               \
    X(swresample, swr_free)                                                                                  \
    X(swresample, swr_get_out_samples)                                                                       \
    X(swresample, swr_init)

// One pointer for each entry of the list above, named exactly like the FFmpeg function it stands
// for, so a call reads ffmpeg().av_frame_alloc(). The list is the single place to edit: a new
// entry adds both the member here and its lookup in load(). The first part of an entry must match
// the name of one of the library variables in load(), since the lookup macro pastes it in as that
// variable. A table obtained from a successful load_ffmpeg has no null member, because load()
// gives up at the first name it cannot resolve.
struct FfmpegFunctions {
// Takes the pointer type from FFmpeg's own declaration, so a signature that changes in the headers
// changes here too and wrong calls fail to compile. For example, X(avutil, av_frame_alloc) becomes
// a member av_frame_alloc of type AVFrame* (*)(), starting as null. decltype does not evaluate its
// operand, so naming the function creates no link-time reference to the library. The leading ::
// picks the global function rather than the member of the same name being declared. The library
// argument is unused here but must stay, because each entry passes two.
#define HALVIX_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    // The members come out in list order. Functions missing from the list have no member, so using
    // one through ffmpeg() is a compile error, whereas a listed function that the installed
    // library does not export is found only at run time, when load() reports it.
    HALVIX_FFMPEG_FUNCTIONS(HALVIX_FFMPEG_POINTER)
#undef HALVIX_FFMPEG_POINTER
};

// Loads the libraries and looks the functions up on the first call, thread-safely; every later
// call gives that call's outcome. The failure names the library or function that is missing.
const std::expected<FfmpegFunctions, std::string>& load_ffmpeg();

// The functions, for code that runs only once load_ffmpeg has succeeded.
const FfmpegFunctions& ffmpeg();

} // namespace halvix::commands::audio
