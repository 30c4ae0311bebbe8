// Downloads stream to a temporary file beside the destination and report progress at most a few
// times a second, so a fast loopback transfer does not flood the page with messages.
#include "framework/plugins/download.hpp"

#include "framework/app.hpp"
#include "framework/command_binding.hpp"
#include "framework/plugins/atomic_file.hpp"
#include "framework/plugins/fs.hpp"
#include "framework/plugins/http_transfer.hpp"

namespace halvix::framework::plugins {

namespace {

constexpr auto progress_interval = std::chrono::milliseconds(100);

} // namespace

std::map<std::string, Operation> DownloadPlugin::operations() {
    using namespace binding;
    auto download = [](App& app, const std::string& url, const std::string& path,
                       const Channel& channel) -> std::expected<void, std::string> {
        // The scope check belongs to the file service, so without that plugin every destination is
        // refused.
        auto* files = app.plugin<FsPlugin>();
        if (!files)
            return std::unexpected(forbidden_path(path));
        // With no invocation passed, only the file service's own scope and the folders and files
        // granted at run time count, not scopes tied to this call. Later steps use the normalised
        // path it returns.
        auto destination = files->check(nullptr, path);
        if (!destination)
            return std::unexpected(destination.error());

        auto file = AtomicFile::create(*destination);
        if (!file)
            return std::unexpected(file.error());
        std::uint64_t received = 0, total = 0;
        auto last_report = std::chrono::steady_clock::time_point{};
        // The data hook can only answer true or false, so the text of a failed write is kept here
        // for after the transfer.
        std::optional<std::string> write_error;
        auto report = [&] { channel.send({{"progress", received}, {"total", total}}); };

        HttpHead final_head;
        TransferHooks hooks;
        hooks.on_head = [&](const HttpHead& head) {
            final_head = head;
            // A total of 0 tells the page that the server announced no length.
            total = head.content_length.value_or(0);
        };
        hooks.on_data = [&](std::string_view chunk) {
            if (auto written = file->write(chunk); !written) {
                write_error = written.error();
                return false;
            }
            received += chunk.size();
            // Chunks at 0, 40 and 120 ms report at 0 and 120; the middle one's bytes are counted
            // in the later report.
            if (auto now = std::chrono::steady_clock::now(); now - last_report >= progress_interval) {
                last_report = now;
                report();
            }
            return true;
        };
        HttpRequest request;
        request.url = url;
        auto result = perform_transfer(request, hooks);
        // Tested before the transfer's own result, so a failed write is reported as itself and not
        // as a stopped transfer.
        if (write_error)
            return std::unexpected(*write_error);
        if (!result)
            return std::unexpected(result.error());
        // An error page's body has been written by now too; returning before the commit keeps it
        // from becoming the destination file.
        if (final_head.status >= 400)
            return std::unexpected("download of " + url + " failed with status " +
                                   std::to_string(final_head.status));
        // Sent regardless of the interval, since the last chunk may have fallen inside it. The
        // commit can still fail after this report.
        report();
        return file->commit();
    };
    return {{"download", operation<Where::blocking>(download, AppHandle{}, Arg<std::string>{"url"},
                                                    Arg<std::string>{"path"}, ChannelArg{"onProgress"})}};
}

} // namespace halvix::framework::plugins
