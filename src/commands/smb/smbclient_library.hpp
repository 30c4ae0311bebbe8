// libsmbclient's functions as the SMB client calls them: loaded with the library (and the Samba
// libraries under it) when the first client is made instead of at every start.
#pragma once

#include <cstdint>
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
    X(smbc_getFunctionPurgeCachedServers)                                                                    \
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
    // Of the event library under it: a backend of its event loops by name, the default one for
    // none. Of the Samba login library: registers the login mechanisms, once per process; 0 when
    // they are. Null where they are missing; separate clients then never call at the same time.
    const void* (*tevent_find_ops_byname)(const char* name) = nullptr;
    std::uint32_t (*gensec_init)() = nullptr;
    // Of the Samba utility library under it: makes the process's converters of character sets
    // again, for a DOS and a Unix character set. Null where it is missing; separate clients then
    // never call at the same time.
    void* (*reinit_iconv_handle)(void* talloc_parent, const char* dos_charset,
                                 const char* unix_charset) = nullptr;
    // Of the Samba configuration library under it: sets a setting as the command line would.
    // Null where it is missing; separate clients then never call at the same time.
    bool (*lp_set_cmdline)(const char* name, const char* value) = nullptr;
};

// Loads the library and looks the functions up on the first call, thread-safely; every later
// call gives that call's outcome. The failure names the library or function that is missing.
const std::expected<SmbclientFunctions, std::string>& load_smbclient();

// The functions, for code that runs only once load_smbclient has succeeded.
const SmbclientFunctions& smbclient();

} // namespace halvix::commands::smb
