/*
 * Opens the four FFmpeg libraries at run time and fills a table of function pointers from the list
 * in the header. Callers check load_ffmpeg first, then reach the functions through ffmpeg().
 */
#include "commands/audio/ffmpeg_library.hpp"

#include "shared_library.hpp"

namespace halvix::commands::audio {

namespace {

std::expected<FfmpegFunctions, std::string> load() {
    auto avutil = SharedLibrary::open(HALVIX_SONAME_AVUTIL);
    auto avcodec = SharedLibrary::open(HALVIX_SONAME_AVCODEC);
    auto avformat = SharedLibrary::open(HALVIX_SONAME_AVFORMAT);
    auto swresample = SharedLibrary::open(HALVIX_SONAME_SWRESAMPLE);
    for (const auto* library : {&avutil, &avcodec, &avformat, &swresample})
        if (!*library)
            return std::unexpected("FFmpeg could not be loaded: " + library->error());
    FfmpegFunctions functions;
#define HALVIX_FFMPEG_RESOLVE(library, name)                                                                 \
    if (auto found = library->resolve(#name, functions.name); !found)                                        \
        return std::unexpected("FFmpeg could not be loaded: " + found.error());
    // Expands to one lookup per listed function; the first that fails returns from load, so a
    // partly filled table never gets out.
    HALVIX_FFMPEG_FUNCTIONS(HALVIX_FFMPEG_RESOLVE)
#undef HALVIX_FFMPEG_RESOLVE
    // FFmpeg's warnings (duration estimates, packing notes) are noise on the player's output.
    functions.av_log_set_level(AV_LOG_ERROR);
    return functions;
}

} // namespace

const std::expected<FfmpegFunctions, std::string>& load_ffmpeg() {
    return loaded_once<load>();
}

const FfmpegFunctions& ffmpeg() {
    // value() throws if loading failed, hence the need for a successful load_ffmpeg beforehand.
    return load_ffmpeg().value();
}

} // namespace halvix::commands::audio
