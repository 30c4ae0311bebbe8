// libsmbclient's functions as the SMB client calls them: loaded with the library (and the Samba
// libraries under it) when the first client is made instead of at every start.
#pragma once

#include <expected>
#include <string>

#include <sys/socket.h>

#include <libsmbclient.h>

namespace halvix::commands::smb {

#define HALVIX_SMBCLIENT_FUNCTIONS(X)                                                                        \
    X(smbc_free_context)                                                                                     \
    X(smbc_getFunctionClose)                                                                                 \
    X(smbc_getFunctionClosedir)                                                                              \
    X(smbc_getFunctionFstat)                                                                                 \
    X(smbc_getFunctionLseek)                                                                                 \
    X(smbc_getFunctionOpen)                                                                                  \
    X(smbc_getFunctionOpendir)                                                                               \
    X(smbc_getFunctionRead)                                                                                  \
    X(smbc_getFunctionReaddirPlus)                                                                           \
    X(smbc_getOptionUserData)                                                                                \
    X(smbc_init_context)                                                                                     \
    X(smbc_new_context)                                                                                      \
    X(smbc_setFunctionAuthDataWithContext)                                                                   \
    X(smbc_setOptionNoAutoAnonymousLogin)                                                                    \
    X(smbc_setOptionUserData)                                                                                \
    X(smbc_setPort)                                                                                          \
    X(smbc_setTimeout)

struct SmbclientFunctions {
#define HALVIX_SMBCLIENT_POINTER(name) decltype(&::name) name = nullptr;
    HALVIX_SMBCLIENT_FUNCTIONS(HALVIX_SMBCLIENT_POINTER)
#undef HALVIX_SMBCLIENT_POINTER
    // Of the Samba utility library under it, and not declared by its header: hands the Samba
    // libraries a table of thread functions (see samba_threads.hpp). Null where it is missing.
    int (*smb_thread_set_functions)(const void* table) = nullptr;
    // Of the Samba libraries under it: the client's own name look-up. Null where it is missing;
    // the client then connects by the name.
    bool (*resolve_name)(const char* name, sockaddr_storage* address, int name_type,
                         bool prefer_ipv4) = nullptr;
};

// Loads the library and looks the functions up on the first call, thread-safely; every later
// call gives that call's outcome. The failure names the library or function that is missing.
const std::expected<SmbclientFunctions, std::string>& load_smbclient();

// The functions, for code that runs only once load_smbclient has succeeded.
const SmbclientFunctions& smbclient();

} // namespace halvix::commands::smb
