// The framework services of the host and its shared states, registered in start-up order.
#include "services.hpp"

#include "app_context.hpp"
#include "commands/audio/player_state.hpp"
#include "commands/export/app_state.hpp"
#include "commands/smb/smb_state.hpp"
#include "framework/plugins/color_scheme.hpp"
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
#include "logging.hpp"

namespace halvix {

namespace plugins = framework::plugins;

// Each service is handed over as a unique_ptr, so the builder owns it from here on. The three
// states go in as shared_ptr, default-constructed and not yet connected or configured by this
// function. The order of the calls is the start-up order, so a new service needs a considered
// place in it rather than the end of the list.
void register_services(framework::Builder& builder, framework::SecondInstanceHandler on_second_instance) {
    builder.plugin(std::make_unique<plugins::DownloadPlugin>());
    builder.plugin(std::make_unique<plugins::WindowStatePlugin>());
    // The handler is moved out here and must not be used further down.
    builder.single_instance(std::move(on_second_instance));
    builder.manage(std::make_shared<commands::audio::AudioPlayerState>());
    builder.manage(std::make_shared<commands::export_server::AppState>());
    builder.manage(std::make_shared<commands::smb::SmbState>());
    // The same scope that main_capability() puts on the file grants.
    builder.plugin(std::make_unique<plugins::FsPlugin>(fs_global_scope()));
    builder.plugin(std::make_unique<plugins::DialogPlugin>());
    builder.plugin(std::make_unique<plugins::OpenerPlugin>(opener_global_scope()));
    builder.plugin(std::make_unique<plugins::DeepLinkPlugin>());
    // The log target is turned into a string of its own for the plugin.
    builder.plugin(std::make_unique<plugins::LogPlugin>(log_settings, std::string(log_target::page)));
    // Takes no scope here; the allowed and denied hosts come with the grants in main_capability().
    builder.plugin(std::make_unique<plugins::HttpPlugin>());
    // The page's window, path and secret-store services, which the start-up order leaves free.
    builder.plugin(std::make_unique<plugins::WindowPlugin>());
    builder.plugin(std::make_unique<plugins::PathPlugin>());
    builder.plugin(std::make_unique<plugins::SecretsPlugin>());
    builder.plugin(std::make_unique<plugins::ColorSchemePlugin>());
}

} // namespace halvix
