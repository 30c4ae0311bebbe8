// A system library opened at run time by its soname and kept for the rest of the process, with
// typed look-ups of its functions: a library that only some features need costs a start that
// never uses them nothing (no mapping, relocation or initialisation of it and all it depends on).
#pragma once

#include <expected>
#include <string>

namespace halvix {

class SharedLibrary {
public:
    // Fails with the loader's reason, which names the library.
    static std::expected<SharedLibrary, std::string> open(const char* soname);

    // Points `function` at the library's function `name`. `Function` is taken from the
    // library's own declaration, so calls through the pointer stay type-checked.
    template <typename Function>
    std::expected<void, std::string> resolve(const char* name, Function*& function) const {
        auto address = symbol(name);
        if (!address)
            return std::unexpected(address.error());
        function = reinterpret_cast<Function*>(*address);
        return {};
    }

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    std::expected<void*, std::string> symbol(const char* name) const;
    void* handle_;
};

// What `load` gave the first time it was asked for, from whichever thread; every later call gives
// the same outcome, a failure included, without loading again.
template <auto load> const auto& loaded_once() {
    static const auto loaded = load();
    return loaded;
}

} // namespace halvix
