/*
 * Fills a table of function pointers from the SMB client library at run time, so the program need
 * not have the library present to start. A function on the header's list is required and its
 * absence fails the load, while the six named here may be missing and stay null, which callers
 * have to test for. load_smbclient must have succeeded before smbclient is used.
 */
#include "commands/smb/smbclient_library.hpp"

#include "shared_library.hpp"

namespace halvix::commands::smb {

namespace {

std::expected<SmbclientFunctions, std::string> load() {
    auto library = SharedLibrary::open(HALVIX_SONAME_SMBCLIENT);
    if (!library)
        return std::unexpected("The SMB client library could not be loaded: " + library.error());
    SmbclientFunctions functions;
// One name serves as both the symbol and the field, so a function added to the header's list is
// declared and resolved without a change here.
#define HALVIX_SMBCLIENT_RESOLVE(name)                                                                       \
    if (auto found = library->resolve(#name, functions.name); !found)                                        \
        return std::unexpected("The SMB client library could not be loaded: " + found.error());
    HALVIX_SMBCLIENT_FUNCTIONS(HALVIX_SMBCLIENT_RESOLVE)
#undef HALVIX_SMBCLIENT_RESOLVE
    // Of the libraries under it and not declared by its header: left null where one is missing.
#define HALVIX_SMBCLIENT_RESOLVE_IF_THERE(name)                                                              \
    if (!library->resolve(#name, functions.name))                                                            \
        functions.name = nullptr;
    HALVIX_SMBCLIENT_RESOLVE_IF_THERE(smb_thread_set_functions)
    HALVIX_SMBCLIENT_RESOLVE_IF_THERE(resolve_name)
    HALVIX_SMBCLIENT_RESOLVE_IF_THERE(tevent_find_ops_byname)
    HALVIX_SMBCLIENT_RESOLVE_IF_THERE(gensec_init)
    HALVIX_SMBCLIENT_RESOLVE_IF_THERE(reinit_iconv_handle)
    HALVIX_SMBCLIENT_RESOLVE_IF_THERE(lp_set_cmdline)
#undef HALVIX_SMBCLIENT_RESOLVE_IF_THERE
    return functions;
}

} // namespace

const std::expected<SmbclientFunctions, std::string>& load_smbclient() {
    return loaded_once<load>();
}

const SmbclientFunctions& smbclient() {
    // On a failed load, value() throws instead of giving a table of null pointers.
    return load_smbclient().value();
}

} // namespace halvix::commands::smb
