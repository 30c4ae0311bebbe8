// Page serving from the embedded table.
#include "assets.hpp"

#include <array>
#include <stdexcept>

#include <brotli/decode.h>

#include "http/percent.hpp"
#include "logging.hpp"

namespace halvix::framework {

// Answers page requests from a table of compressed files. The constructor indexes the table by
// path; serve turns a URL into a key with request_path, tries fallbacks through find, and
// decompresses the hit anew on each request. The index holds only views and pointers into the
// caller's table, which must therefore outlive it. If two files share a path, the first one is
// kept.
EmbeddedAssets::EmbeddedAssets(std::span<const EmbeddedFile> files) {
    index_.reserve(files.size());
    for (const auto& file : files)
        index_.emplace(file.path, &file);
}

const EmbeddedFile* EmbeddedAssets::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second;
}

std::string EmbeddedAssets::request_path(std::string_view url) {
    if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos)
        url = url.substr(0, cut);
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url = url.substr(scheme + 3);
        auto slash = url.find('/');
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    if (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    std::string path = http::percent_decode_lossy(url);
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return path;
}

std::optional<ServedAsset> EmbeddedAssets::serve(std::string_view url) const {
    std::string path = request_path(url);
    if (path.empty())
        path = "index.html";
    // The first match wins: "about" tries "/about", "/about.html" and "/about/index.html", then
    // falls back to the index page, so an unknown path yields that page rather than nothing.
    const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html",
                                                   "/" + path + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        if (const EmbeddedFile* file = find(candidate))
            return ServedAsset{candidate, file->mime, brotli_decompress(*file)};
        log(Level::debug, "framework::assets", "ASSETS | Miss | " + candidate);
    }
    return std::nullopt;
}

std::string brotli_decompress(const EmbeddedFile& file) {
    std::string out(file.raw_size, '\0');
    // Holds the buffer's capacity on entry and the number of bytes written on return. A stream
    // shorter than raw_size still decodes successfully, so the length is compared as well as the
    // status.
    std::size_t decoded = out.size();
    auto status =
        BrotliDecoderDecompress(file.size, file.data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.raw_size)
        throw std::runtime_error("embedded file is corrupt: " + std::string(file.path));
    return out;
}

std::string_view mime_for_path(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},     {".json", "application/json"}, {".png", "image/png"},
        {".webp", "image/webp"},  {".jpg", "image/jpeg"},        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},     {".txt", "text/plain"},        {".wasm", "application/wasm"},
    };
    for (const auto& [ext, mime] : types)
        if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext)
            return mime;
    return "application/octet-stream";
}

} // namespace halvix::framework
