// The start-up sequence of the native host.
#include "app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app_context.hpp"
#include "commands/audio/player_state.hpp"
#include "commands/export/app_state.hpp"
#include "commands/smb/smb_state.hpp"
#include "dispatcher.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/dialog.hpp"
#include "framework/plugins/download.hpp"
#include "framework/plugins/fs.hpp"
#include "framework/plugins/http.hpp"
#include "framework/plugins/log.hpp"
#include "framework/plugins/opener.hpp"
#include "framework/plugins/path.hpp"
#include "framework/plugins/secrets.hpp"
#include "framework/plugins/window.hpp"
#include "framework/plugins/window_state.hpp"
#include "framework/window.hpp"
#include "launch.hpp"
#include "logging.hpp"
#include "page_assets.hpp"

namespace halvix {

namespace plugins = framework::plugins;

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::cerr << message << std::endl;
    std::abort();
}

// The context is built on its own thread with a large stack, as deep initialisers need it.
framework::Context build_context_on_big_stack() {
    struct Job {
        std::optional<framework::Context> context;
        std::string error;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    auto body = +[](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        try {
            job->context.emplace(build_app_context(page_files()));
        } catch (const std::exception& e) {
            job->error = e.what();
        }
        return nullptr;
    };
    if (pthread_create(&thread, &attr, body, &job) != 0)
        fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::cerr << "the generated context failed during creation: " << job.error << std::endl;
        std::exit(101);
    }
    return std::move(*job.context);
}

} // namespace

std::expected<void, std::string> app_setup(framework::App& app) {
    if (commands::launch_args::is_sandboxed())
        return {};
    auto* deep_link = app.plugin<plugins::DeepLinkPlugin>();
    if (!deep_link)
        return {};
    return deep_link->register_all();
}

void on_second_instance(framework::App& app, const std::vector<std::string>& args, const std::string&) {
    if (auto* deep_link = app.plugin<plugins::DeepLinkPlugin>())
        deep_link->handle_args(args);
    if (args.size() < 2)
        return;
    std::cout << "Forwarding deep link to running instance: " << args[1] << std::endl;
    if (auto main = app.window("main"))
        main->focus();
}

int run() {
    framework::Builder builder;
    builder.plugin(std::make_unique<plugins::DownloadPlugin>());
    builder.plugin(std::make_unique<plugins::WindowStatePlugin>());
    builder.single_instance(on_second_instance);
    builder.manage(std::make_shared<commands::audio_player::AudioPlayerState>());
    builder.manage(std::make_shared<commands::transfer::AppState>());
    builder.manage(std::make_shared<commands::smb_scan::SmbState>());
    builder.plugin(std::make_unique<plugins::FsPlugin>(fs_global_scope()));
    builder.plugin(std::make_unique<plugins::DialogPlugin>());
    builder.plugin(std::make_unique<plugins::OpenerPlugin>(opener_global_scope()));
    builder.plugin(std::make_unique<plugins::DeepLinkPlugin>());
    builder.plugin(std::make_unique<plugins::LogPlugin>(log_settings, std::string(log_target::page)));
    builder.plugin(std::make_unique<plugins::HttpPlugin>());
    // The page's window, path and secret-store services, which the start-up order leaves free.
    builder.plugin(std::make_unique<plugins::WindowPlugin>());
    builder.plugin(std::make_unique<plugins::PathPlugin>());
    builder.plugin(std::make_unique<plugins::SecretsPlugin>());
    builder.setup(app_setup);
    builder.invoke_handler(dispatch_command);

    auto app = builder.build(build_context_on_big_stack());
    if (!app)
        fatal("error while running the application: " + app.error());

    // GTK takes a C argument vector; the strings live as long as the process.
    static std::vector<std::string> args = commands::launch_args::get_launch_args();
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return (*app)->run(static_cast<int>(args.size()), argv.data());
}

} // namespace halvix
