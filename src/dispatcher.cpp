// The table of the application's own commands: name, where the body runs, declared arguments.
#include "dispatcher.hpp"

#include <algorithm>
#include <array>

#include "commands/ai/ai.hpp"
#include "commands/audio/commands.hpp"
#include "commands/export/app_state.hpp"
#include "commands/export/export_routes.hpp"
#include "commands/export/export_server.hpp"
#include "commands/export/ssdp_raw_scan.hpp"
#include "commands/launch/launch_args.hpp"
#include "commands/network/local_interfaces.hpp"
#include "commands/scan/allow_folder.hpp"
#include "commands/scan/fs_scan.hpp"
#include "commands/smb/proxy.hpp"
#include "commands/smb/smb_scan.hpp"
#include "commands/smb/smb_state.hpp"
#include "framework/command_binding.hpp"

namespace halvix {

namespace {

using namespace binding;
namespace audio = commands::audio;
using audio::AudioPlayerState;
using audio::TrackItem;
namespace export_server = commands::export_server;
using commands::smb::SmbState;
using export_server::AppState;
namespace smb = commands::smb;
using Text = std::string;

// The player's commands wait at its lock, on its device and on downloads (a track from the SMB
// proxy among them): on the blocking pool, so they never hold a worker that the proxy, the export
// server and the other async commands need.
template <class Body, class... Params> Command player(std::string_view name, Body body, Params... params) {
    // Only fixes where the body runs; the name, the body and the argument descriptors go on to
    // async_blocking unchanged. A new command that takes the player's lock belongs under this
    // wrapper, not under async or sync.
    return async_blocking(name, std::move(body), std::move(params)...);
}

// Built on the first call and constant from then on. The language makes the initialisation of a
// local static thread-safe, so later calls can read the table from several threads without a lock.
const std::vector<Command>& command_table() {
    static const std::vector<Command> table = [] {
        // The descriptors after a body stand in the order of its parameters, not in one common
        // order: the SMB check takes host, share, port, while the SMB scan takes host, port,
        // share. Many neighbours are of type Text, so two of them swapped would still compile and
        // hand the body the wrong values. The SMB check and scan are plain async although their
        // work blocks, because their bodies only post it to the SMB pool and take Call{} to answer
        // from there later.
        std::vector<Command> t = {
            player("play", audio::play, State<AudioPlayerState>{}),
            player("pause", audio::pause, State<AudioPlayerState>{}),
            player("stop", audio::stop, State<AudioPlayerState>{}),
            player("seek", audio::seek, State<AudioPlayerState>{}, Arg<double>{"position"}),
            player("seek_index", audio::seek_index, State<AudioPlayerState>{}, Arg<std::size_t>{"index"}),
            player("load", audio::load, State<AudioPlayerState>{}, Arg<Text>{"path"}, Arg<Text>{"id"}),
            player("load_next", audio::load_next, State<AudioPlayerState>{}, Arg<Text>{"path"},
                   Arg<Text>{"id"}),
            player("set_volume", audio::set_volume, State<AudioPlayerState>{}, Arg<float>{"volume"}),
            player("get_volume", audio::get_volume, State<AudioPlayerState>{}),
            player("get_position", audio::get_position, State<AudioPlayerState>{}),
            player("set_playlist", audio::set_playlist, State<AudioPlayerState>{},
                   Arg<std::vector<TrackItem>>{"tracks"}, Arg<std::size_t>{"index"}, Arg<bool>{"autoPlay"}),
            player("add_to_playlist", audio::add_to_playlist, State<AudioPlayerState>{},
                   Arg<std::vector<TrackItem>>{"tracks"}),
            player("get_playlist", audio::get_playlist, State<AudioPlayerState>{}),
            player("get_current_track", audio::get_current_track, State<AudioPlayerState>{}),
            player("get_transport_info", audio::get_transport_info, State<AudioPlayerState>{}),
            player("get_amplify_settings", audio::get_amplify_settings, State<AudioPlayerState>{}),
            player("set_amplify_settings", audio::set_amplify_settings, State<AudioPlayerState>{},
                   Arg<float>{"db"}, Arg<float>{"normalized"}),

            async_blocking("scan_filesystem", commands::scan::scan_filesystem, Arg<Text>{"rootPath"},
                           ChannelArg{"onEvent"}),
            sync("allow_folder", commands::scan::allow_folder, AppHandle{}, Arg<Text>{"path"}),

            async("process_query", commands::ai::process_query, Arg<Text>{"input"}),
            async("check_model_status", commands::ai::check_model_status),
            async("download_model", commands::ai::download_model),

            async("start_export_server", export_server::start_export_server, AppHandle{}, State<AppState>{},
                  Arg<Text>{"fullPath"}),
            async("stop_export_server", export_server::stop_export_server, State<AppState>{}),
            async("notify_album_update", export_server::notify_album_update, State<AppState>{},
                  Arg<bool>{"found"}),
            async("notify_sync_ready", export_server::notify_sync_ready, State<AppState>{}),
            async("start_ssdp_raw_scan", export_server::start_ssdp_raw_scan, Call{}),

            async("check_smb_connectivity", smb::check_smb_connectivity_command, Call{}, Arg<Text>{"host"},
                  Arg<Text>{"share"}, OptionalArg<std::uint16_t>{"port"}, OptionalArg<Text>{"username"},
                  OptionalArg<Text>{"password"}),
            async("scan_smb_share", smb::scan_smb_share_command, Call{}, State<SmbState>{},
                  Arg<Text>{"libraryId"}, Arg<Text>{"host"}, OptionalArg<std::uint16_t>{"port"},
                  Arg<Text>{"share"}, Arg<Text>{"username"}, Arg<Text>{"password"}),
            async("register_smb_credentials", smb::register_smb_credentials, State<SmbState>{},
                  Arg<Text>{"libraryId"}, Arg<Text>{"host"}, OptionalArg<std::uint16_t>{"port"},
                  Arg<Text>{"share"}, Arg<Text>{"username"}, Arg<Text>{"password"}),
            async("forget_smb_credentials", smb::forget_smb_credentials, State<SmbState>{},
                  Arg<Text>{"libraryId"}),
            async("start_smb_proxy", smb::start_smb_proxy, AppHandle{}, State<SmbState>{}),
            async("stop_smb_proxy", smb::stop_smb_proxy, State<SmbState>{}),

            sync("is_sandboxed", commands::launch::is_sandboxed),
            sync("get_launch_args", commands::launch::get_launch_args),
            sync("get_local_interfaces", commands::network::get_local_interfaces),
        };
        // The entries above are grouped by subject, but dispatch_command searches by halves and
        // needs them ordered by name. Both places must compare in the same way. Names have to be
        // unique: of two equal ones the search would reach only one, and std::sort does not
        // promise which comes first.
        std::sort(t.begin(), t.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
        return t;
    }();
    return table;
}

} // namespace

// Gives false when no command has that name and leaves the invocation untouched, so the caller can
// still deal with it. True says only that the command was found and its run was called, not that
// it succeeded.
bool dispatch_command(framework::Invocation& invocation) {
    const auto& table = command_table();
    auto it = std::lower_bound(table.begin(), table.end(), invocation.command,
                               [](const Command& c, const std::string& name) { return c.name < name; });
    // The search gives the first name that is not less than the one asked for, which need not be
    // equal: "see" lands on "seek" and is turned down by the comparison. A name after the last
    // entry, such as "zoom", gives the end, which must be tested first because it cannot be
    // dereferenced.
    if (it == table.end() || it->name != invocation.command)
        return false;
    it->run(invocation);
    return true;
}

// The names come in the table's sorted order, not in the order they are declared above. The views
// copy no text; they can be kept after the call because the table is static and does not change.
std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto& c : command_table())
        names.push_back(c.name);
    return names;
}

} // namespace halvix
