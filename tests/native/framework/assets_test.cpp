// Request paths resolve to embedded files with the page's fallbacks.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "framework/assets.hpp"

namespace halvix::framework {
namespace {

// Holds the compressed bytes that the embedded file entries point into, next to the plain text
// they came from.
struct Packed {
    std::string path, raw, packed;
};

Packed pack(std::string path, std::string raw) {
    // The library's upper bound for the compressed size, with a little room added, since the
    // encoder writes into a buffer that it cannot grow.
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    // Goes in as the capacity of the buffer and comes back as the number of bytes written, to
    // which the buffer is then cut.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const uint8_t*>(raw.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return {std::move(path), std::move(raw), std::move(out)};
}

class Assets : public ::testing::Test {
protected:
    // The order of these three members matters, as members are initialised in the order of their
    // declaration: files takes pointers into packed, and assets is built from files. Changing
    // packed afterwards could leave those pointers dangling.
    std::vector<Packed> packed = {
        pack("/index.html", "<html>index</html>"), pack("/_app/version.json", R"({"version":"1"})"),
        pack("/about.html", "about"), pack("/docs/index.html", "docs"), pack("/a b.txt", "spaced")};
    std::vector<EmbeddedFile> files = [this] {
        std::vector<EmbeddedFile> out;
        // Iterates by reference because the data pointer is kept; taken from a loop copy, it would
        // dangle after each round.
        for (const auto& p : packed)
            out.push_back({p.path, mime_for_path(p.path),
                           reinterpret_cast<const unsigned char*>(p.packed.data()), p.packed.size(),
                           p.raw.size()});
        return out;
    }();
    EmbeddedAssets assets{files};
};

TEST_F(Assets, ResolvesWithFallbacks) {
    struct Case {
        std::string url, path, body;
    };
    // An exact name wins, as for version.json, whose query and fragment are cut off first. After
    // that about finds about.html and docs/ finds docs/index.html. What matches nothing, such as
    // app/library or the malformed escape, gets the root index.html, so the page can route it
    // itself.
    for (const auto& c : std::vector<Case>{
             {"app://localhost/", "/index.html", "<html>index</html>"},
             {"app://localhost", "/index.html", "<html>index</html>"},
             {"", "/index.html", "<html>index</html>"},
             {"app://localhost/app/library", "/index.html", "<html>index</html>"},
             {"app://localhost/_app/version.json", "/_app/version.json", R"({"version":"1"})"},
             {"app://localhost/_app/version.json?x=1#y", "/_app/version.json", R"({"version":"1"})"},
             {"app://localhost/about", "/about.html", "about"},
             {"app://localhost/docs/", "/docs/index.html", "docs"},
             {"app://localhost/a%20b.txt", "/a b.txt", "spaced"},
             {"app://localhost/bad%zzescape", "/index.html", "<html>index</html>"},
         }) {
        auto served = assets.serve(c.url);
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(served) << c.url;
        EXPECT_EQ(served->path, c.path) << c.url;
        EXPECT_EQ(served->body, c.body) << c.url;
    }
}

TEST_F(Assets, TypesFollowTheFileName) {
    EXPECT_EQ(assets.serve("/_app/version.json")->mime, "application/json");
    EXPECT_EQ(assets.serve("/")->mime, "text/html");
    // The type is derived from the name alone: neither this script nor the font below is among the
    // embedded files.
    EXPECT_EQ(mime_for_path("/_app/immutable/x.js"), "text/javascript");
    EXPECT_EQ(mime_for_path("/f.woff2"), "font/woff2");
}

TEST(AssetsRequestPath, DecodesAndTrims) {
    // Both the leading and the trailing slash go, and inner ones stay.
    EXPECT_EQ(EmbeddedAssets::request_path("app://localhost/x/y/"), "x/y");
    EXPECT_EQ(EmbeddedAssets::request_path("/%E2%82%AC"), "\xE2\x82\xAC");
    // The incomplete escape yields the replacement character U+FFFD, followed by the digit. The
    // expected literal is split in two because a 4 directly after \xBD would be read as part of
    // that hex escape.
    EXPECT_EQ(EmbeddedAssets::request_path("/%4"), "\xEF\xBF\xBD"
                                                   "4");
}

} // namespace
} // namespace halvix::framework
