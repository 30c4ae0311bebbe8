// File access for the page. Paths are checked lexically (so a granted library that links to a
// folder elsewhere stays readable, as the folder walk follows links too) and every write goes
// through a temporary file and a rename.
#include "framework/plugins/fs.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"
#include "framework/logging.hpp"
#include "framework/plugins/atomic_file.hpp"
#include "framework/plugins/tag_spans.hpp"

namespace halvix::framework::plugins {

namespace fs = std::filesystem;

namespace {

std::string failure(const std::string& what, const std::string& path, const std::error_code& error) {
    return "failed to " + what + " " + path + ": " + error.message();
}

std::expected<std::string, std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("failed to read " + path + ": " + std::strerror(errno));
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::unexpected("failed to read " + path + ": " + std::strerror(errno));
    return std::move(out).str();
}

void append_le(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads at most `length` bytes from `offset`, so a tag reader pays for the bytes it looks at and not
// for the whole file. The answer starts with the file's length (8 bytes, little-endian), which the
// reader needs for the blocks at the end of a file; then come the range (short or empty past the end)
// and, when `tail` is asked for, the file's last `tail` bytes (fewer when the file is shorter): a reader
// that opens a file gets its head and its trailing tags in one call.
std::expected<std::string, std::string> read_range(const std::string& path, std::uint64_t offset,
                                                   std::uint32_t length, std::uint32_t tail) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::unexpected("failed to read " + path + ": " + std::strerror(errno));
    auto size = static_cast<std::uint64_t>(in.tellg());
    auto count = offset < size ? std::min<std::uint64_t>(length, size - offset) : 0;
    auto tail_count = std::min<std::uint64_t>(tail, size);
    std::string out;
    append_le(out, size, 8);
    out.resize(8 + count + tail_count);
    auto read_at = [&](std::uint64_t from, std::uint64_t n, std::size_t to) {
        in.seekg(static_cast<std::streamoff>(from));
        in.read(out.data() + to, static_cast<std::streamsize>(n));
        return static_cast<std::uint64_t>(in.gcount()) == n;
    };
    if ((count > 0 && !read_at(offset, count, 8)) ||
        (tail_count > 0 && !read_at(size - tail_count, tail_count, 8 + count)))
        return std::unexpected("failed to read " + path + ": " + std::strerror(errno));
    return out;
}

// A track file's opening for its tag reader: the file's length (8 bytes, little-endian), the head's length
// (4 bytes, little-endian), the head and the tail, each as long as the file's kind says its tags take
// (`length` and `tail` for a kind it does not know), at most `tag_span_limit`; a larger tag (a cover) is
// read on by ranges.
constexpr std::uint64_t tag_span_limit = 1 << 20;

std::expected<std::string, std::string> read_tag_opening(const std::string& path, std::uint32_t length,
                                                         std::uint32_t tail) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::unexpected("failed to read " + path + ": " + std::strerror(errno));
    auto size = static_cast<std::uint64_t>(in.tellg());
    auto read_at = [&](std::uint64_t from, std::size_t n) {
        std::string bytes(from < size ? std::min<std::uint64_t>(n, size - from) : 0, '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(from));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
        return bytes;
    };
    auto spans = tag_spans(read_at, size, length, tail, tag_span_limit);
    std::string head = read_at(0, spans.head);
    std::string end = read_at(size - spans.tail, spans.tail);
    if (head.size() != spans.head || end.size() != spans.tail)
        return std::unexpected("failed to read " + path + ": " + std::strerror(errno));
    std::string out;
    append_le(out, size, 8);
    append_le(out, head.size(), 4);
    return out + head + end;
}

// One entry of a many-file read: a status byte (1: read, 0: failed), the payload's length (4 bytes,
// little-endian), then the payload: what read_tag_opening answers for that file, or the failure's text. A
// file that cannot be read fails alone; the others still arrive.
void append_entry(std::string& out, const std::expected<std::string, std::string>& read) {
    const std::string& payload = read ? *read : read.error();
    out.push_back(read ? '\1' : '\0');
    append_le(out, payload.size(), 4);
    out += payload;
}

using namespace binding;
using Done = std::expected<void, std::string>;

// Decodes `path` and the operation's own arguments, checks the path against the scope and runs
// `body` with the normalised path on the blocking pool.
template <class Body, class... Extra> Operation path_operation(FsPlugin& service, Body body, Extra... extra) {
    using Result = std::invoke_result_t<Body, Invocation&, const std::string&, decoded_t<Extra>...>;
    return operation<Where::blocking>(
        [&service, body](Invocation& inv, const std::string& path, decoded_t<Extra>... values) -> Result {
            auto allowed = service.check(&inv, path);
            if (!allowed)
                return std::unexpected(allowed.error());
            return body(inv, *allowed, std::move(values)...);
        },
        Call{}, Arg<std::string>{"path"}, extra...);
}

} // namespace

std::expected<void, std::string> prepare_private_folder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(failure("create", folder, error));
    if (::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected("failed to restrict " + folder + ": " + std::strerror(errno));
    return {};
}

void FsPlugin::on_built(App& app) {
    variables_ = path_variables(app);
    if (auto prepared = prepare_private_folder(app.app_local_data_dir().string()); !prepared)
        log(Level::error, "halvix", "FS | " + prepared.error());
}

std::expected<void, std::string> FsPlugin::allow_directory(const std::string& folder) {
    auto normal = normalize_path(folder);
    if (folder.empty() || !normal)
        return std::unexpected("cannot allow a folder that is not an absolute path: \"" + folder + "\"");
    granted_.add(std::move(*normal));
    return {};
}

std::expected<void, std::string> FsPlugin::allow_file(const std::string& file) {
    auto normal = normalize_path(file);
    if (file.empty() || !normal)
        return std::unexpected("cannot allow a file that is not an absolute path: \"" + file + "\"");
    granted_.add_file(std::move(*normal));
    return {};
}

std::expected<std::string, std::string> FsPlugin::check(const Invocation* invocation,
                                                        const std::string& path) const {
    auto normal = normalize_path(path);
    if (normal) {
        if (granted_.covers(*normal))
            return *normal;
        auto scopes = invocation ? call_scopes(*invocation, global_) : std::vector<const Scope*>{&global_};
        if (scope_allows(scopes, "path", [&](const std::string& pattern) {
                return path_pattern_matches(pattern, *normal, variables_);
            }))
            return *normal;
    }
    return std::unexpected(forbidden_path(path));
}

std::map<std::string, std::vector<std::string>> FsPlugin::permission_sets() const {
    return {
        {"default",
         {"allow-exists", "allow-mkdir", "allow-read-file", "allow-read-file-range", "allow-read-file-heads",
          "allow-read-text-file", "allow-write-file", "allow-write-text-file", "allow-remove"}}};
}

std::map<std::string, Operation> FsPlugin::operations() {
    const OptionalArg<bool> recursive{"recursive"};
    return {
        {"exists",
         path_operation(*this,
                        [](Invocation&, const std::string& path) -> std::expected<bool, std::string> {
                            std::error_code error;
                            bool found = fs::exists(path, error);
                            if (error)
                                return std::unexpected(failure("check", path, error));
                            return found;
                        })},
        {"mkdir", path_operation(
                      *this,
                      [](Invocation&, const std::string& path, std::optional<bool> recursive) -> Done {
                          std::error_code error;
                          if (recursive.value_or(false))
                              fs::create_directories(path, error);
                          else if (!fs::create_directory(path, error) && !error)
                              error = std::make_error_code(std::errc::file_exists);
                          if (error)
                              return std::unexpected(failure("create folder", path, error));
                          return {};
                      },
                      recursive)},
        {"read_file",
         path_operation(*this,
                        [](Invocation&, const std::string& path) -> std::expected<Bytes, std::string> {
                            auto bytes = read_whole(path);
                            if (!bytes)
                                return std::unexpected(bytes.error());
                            return Bytes{std::move(*bytes)};
                        })},
        {"read_file_range",
         path_operation(
             *this,
             [](Invocation&, const std::string& path, std::uint64_t offset, std::uint32_t length,
                std::optional<std::uint32_t> tail) -> std::expected<Bytes, std::string> {
                 auto bytes = read_range(path, offset, length, tail.value_or(0));
                 if (!bytes)
                     return std::unexpected(bytes.error());
                 return Bytes{std::move(*bytes)};
             },
             Arg<std::uint64_t>{"offset"}, Arg<std::uint32_t>{"length"}, OptionalArg<std::uint32_t>{"tail"})},
        // The openings of many track files in one call: a tag reader opening a folder pays one round trip.
        {"read_file_heads",
         operation<Where::blocking>(
             [this](Invocation& inv, const std::vector<std::string>& paths, std::uint32_t length,
                    std::optional<std::uint32_t> tail) -> std::expected<Bytes, std::string> {
                 std::string out;
                 for (const auto& path : paths) {
                     auto allowed = check(&inv, path);
                     append_entry(out, allowed ? read_tag_opening(*allowed, length, tail.value_or(0))
                                               : std::expected<std::string, std::string>(
                                                     std::unexpected(allowed.error())));
                 }
                 return Bytes{std::move(out)};
             },
             Call{}, Arg<std::vector<std::string>>{"paths"}, Arg<std::uint32_t>{"length"},
             OptionalArg<std::uint32_t>{"tail"})},
        {"read_text_file",
         path_operation(*this, [](Invocation&, const std::string& path) { return read_whole(path); })},
        {"write_file", path_operation(*this,
                                      [](Invocation& inv, const std::string& path) -> Done {
                                          if (!inv.body)
                                              return std::unexpected(
                                                  "write_file carries its bytes as the request body");
                                          return write_file_atomically(path, *inv.body);
                                      })},
        {"write_text_file", path_operation(
                                *this,
                                [](Invocation&, const std::string& path, const std::string& contents) {
                                    return write_file_atomically(path, contents);
                                },
                                Arg<std::string>{"contents"})},
        {"remove", path_operation(
                       *this,
                       [](Invocation&, const std::string& path, std::optional<bool> recursive) -> Done {
                           std::error_code error;
                           if (recursive.value_or(false)) {
                               if (fs::remove_all(path, error) == 0 && !error)
                                   error = std::make_error_code(std::errc::no_such_file_or_directory);
                           } else if (!fs::remove(path, error) && !error) {
                               error = std::make_error_code(std::errc::no_such_file_or_directory);
                           }
                           if (error)
                               return std::unexpected(failure("remove", path, error));
                           return {};
                       },
                       recursive)},
    };
}

} // namespace halvix::framework::plugins
