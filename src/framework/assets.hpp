// The embedded page: brotli-compressed files compiled into the executable, and how a request
// URL on the application's origin resolves to one of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace halvix::framework {

struct EmbeddedFile {
    std::string_view path; // from the page's root, with a leading "/"
    std::string_view mime;
    const unsigned char* data; // brotli-compressed
    std::size_t size;
    std::size_t raw_size;
};

struct ServedAsset {
    std::string path;
    std::string_view mime;
    std::string body;
};

class EmbeddedAssets {
public:
    EmbeddedAssets() = default;
    explicit EmbeddedAssets(std::span<const EmbeddedFile> files);

    const EmbeddedFile* find(std::string_view key) const;
    // Resolves a request URL (or path) with the page's fallbacks; the last, "index.html", always
    // exists in a real build. Returns nothing only when the table lacks "index.html" too.
    std::optional<ServedAsset> serve(std::string_view url) const;
    std::size_t size() const { return index_.size(); }

    // The path part of a URL as the table keys it, without the leading "/"; "" means "index.html".
    static std::string request_path(std::string_view url);

private:
    std::unordered_map<std::string_view, const EmbeddedFile*> index_;
};

std::string brotli_decompress(const EmbeddedFile& file);
std::string_view mime_for_path(std::string_view path);

} // namespace halvix::framework
