// The start-up sequence of the native host.
#include "app.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app_context.hpp"
#include "commands/launch/launch_args.hpp"
#include "console.hpp"
#include "descriptor_limit.hpp"
#include "dispatcher.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/window.hpp"
#include "logging.hpp"
#include "page_assets.hpp"
#include "services.hpp"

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
    if (commands::launch::is_sandboxed())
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
    console::print_line("Forwarding deep link to running instance: " + args[1]);
    if (auto main = app.window("main"))
        main->focus();
}

int run() {
    // Before any thread or library opens a descriptor of its own.
    raise_descriptor_limit();
    // A peer or a helper that closed its end of a socket makes a write fail, never end the app.
    signal(SIGPIPE, SIG_IGN);
    framework::Builder builder;
    register_services(builder, on_second_instance);
    builder.setup(app_setup);
    builder.invoke_handler(dispatch_command);

    auto app = builder.build(build_context_on_big_stack());
    if (!app)
        fatal("error while running the application: " + app.error());

    // GTK takes a C argument vector; the strings live as long as the process.
    static std::vector<std::string> args = commands::launch::get_launch_args();
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return (*app)->run(static_cast<int>(args.size()), argv.data());
}

} // namespace halvix
