#include "commands/smb/smbclient_library.hpp"

#include "shared_library.hpp"

namespace halvix::commands::smb {

namespace {

std::expected<SmbclientFunctions, std::string> load() {
    auto library = SharedLibrary::open(HALVIX_SONAME_SMBCLIENT);
    if (!library)
        return std::unexpected("The SMB client library could not be loaded: " + library.error());
    SmbclientFunctions functions;
#define HALVIX_SMBCLIENT_RESOLVE(name)                                                                       \
    if (auto found = library->resolve(#name, functions.name); !found)                                        \
        return std::unexpected("The SMB client library could not be loaded: " + found.error());
    HALVIX_SMBCLIENT_FUNCTIONS(HALVIX_SMBCLIENT_RESOLVE)
#undef HALVIX_SMBCLIENT_RESOLVE
    if (!library->resolve("smb_thread_set_functions", functions.smb_thread_set_functions))
        functions.smb_thread_set_functions = nullptr;
    if (!library->resolve("resolve_name", functions.resolve_name))
        functions.resolve_name = nullptr;
    if (!library->resolve("tevent_find_ops_byname", functions.tevent_find_ops_byname))
        functions.tevent_find_ops_byname = nullptr;
    if (!library->resolve("gensec_init", functions.gensec_init))
        functions.gensec_init = nullptr;
    if (!library->resolve("reinit_iconv_handle", functions.reinit_iconv_handle))
        functions.reinit_iconv_handle = nullptr;
    if (!library->resolve("lp_set_cmdline", functions.lp_set_cmdline))
        functions.lp_set_cmdline = nullptr;
    return functions;
}

} // namespace

const std::expected<SmbclientFunctions, std::string>& load_smbclient() {
    return loaded_once<load>();
}

const SmbclientFunctions& smbclient() {
    return load_smbclient().value();
}

} // namespace halvix::commands::smb
