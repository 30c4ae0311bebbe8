// libsmbclient's header offers smbc_thread_posix for this, but the library as packaged here
// (Samba 4.17) does not export it. All it does is hand a table of pthread functions to
// smb_thread_set_functions of the Samba utility library, which is exported; the table below has
// the layout of the parameters of smbc_thread_impl, the order in which that library calls them.
#include "commands/smb/samba_threads.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "commands/smb/smbclient_library.hpp"

namespace halvix::commands::smb {

namespace {

enum LockType { lock_type_lock = 1, lock_type_unlock = 2 };

int create_mutex(const char*, void** lock, const char*) {
    auto* mutex = new (std::nothrow) pthread_mutex_t;
    if (!mutex)
        return ENOMEM;
    pthread_mutex_init(mutex, nullptr);
    *lock = mutex;
    return 0;
}

void destroy_mutex(void* lock, const char*) {
    auto* mutex = static_cast<pthread_mutex_t*>(lock);
    pthread_mutex_destroy(mutex);
    delete mutex;
}

int lock_mutex(void* lock, int type, const char*) {
    auto* mutex = static_cast<pthread_mutex_t*>(lock);
    return type == lock_type_unlock ? pthread_mutex_unlock(mutex) : pthread_mutex_lock(mutex);
}

int create_tls(const char*, void** key, const char*) {
    auto* made = new (std::nothrow) pthread_key_t;
    if (!made)
        return ENOMEM;
    if (int error = pthread_key_create(made, nullptr)) {
        delete made;
        return error;
    }
    *key = made;
    return 0;
}

void destroy_tls(void** key, const char*) {
    if (!*key)
        return;
    auto* made = static_cast<pthread_key_t*>(*key);
    pthread_key_delete(*made);
    delete made;
    *key = nullptr;
}

int set_tls(void* key, const void* value, const char*) {
    return pthread_setspecific(*static_cast<pthread_key_t*>(key), value);
}

// Asked before the key is made too (the library looks for a thread's stack before it makes the
// first one): nothing is stored then.
void* get_tls(void* key, const char*) {
    return key ? pthread_getspecific(*static_cast<pthread_key_t*>(key)) : nullptr;
}

struct ThreadFunctions {
    int (*create_mutex)(const char*, void**, const char*);
    void (*destroy_mutex)(void*, const char*);
    int (*lock_mutex)(void*, int, const char*);
    int (*create_tls)(const char*, void**, const char*);
    void (*destroy_tls)(void**, const char*);
    int (*set_tls)(void*, const void*, const char*);
    void* (*get_tls)(void*, const char*);
};

// Kept by the library for the rest of the process.
constexpr ThreadFunctions pthread_functions{create_mutex, destroy_mutex, lock_mutex, create_tls,
                                            destroy_tls,  set_tls,       get_tls};

} // namespace

bool enable_samba_threads() {
    static const bool enabled = [] {
        auto set = smbclient().smb_thread_set_functions;
        return set && set(&pthread_functions) == 0;
    }();
    return enabled;
}

bool fill_process_wide_tables() {
    static const bool filled = [] {
        const auto& library = smbclient();
        constexpr std::uint32_t ok = 0;
        // Looking up the default backend registers them all first.
        return library.tevent_find_ops_byname && library.tevent_find_ops_byname(nullptr) &&
               library.gensec_init && library.gensec_init() == ok;
    }();
    return filled;
}

bool use_thread_safe_settings() {
    const auto& library = smbclient();
    // As if given on the command line: a setting of a configuration file does not undo it.
    return library.lp_set_cmdline && library.lp_set_cmdline("client use kerberos", "off") &&
           library.reinit_iconv_handle && library.reinit_iconv_handle(nullptr, "ISO-8859-1", "UTF-8");
}

} // namespace halvix::commands::smb
