#include "shared_library.hpp"

#include <dlfcn.h>

namespace halvix {

std::expected<SharedLibrary, std::string> SharedLibrary::open(const char* soname) {
    // Never closed: the functions looked up in it are called until the process ends.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::unexpected(std::string(dlerror()));
    return SharedLibrary(handle);
}

std::expected<void*, std::string> SharedLibrary::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        const char* reason = dlerror();
        return std::unexpected(reason ? std::string(reason) : std::string("no address for ") + name);
    }
    return address;
}

} // namespace halvix
