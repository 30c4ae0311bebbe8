// The typed shared-state store: one instance per type, placed before the application is built.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>

namespace halvix::framework {

class StateStore {
public:
    // Placing a second state of one type is a programming error.
    template <class T> void manage(std::shared_ptr<T> state) {
        auto [_, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted)
            throw std::logic_error(std::string("state already managed: ") + typeid(T).name());
    }

    template <class T> std::shared_ptr<T> try_get() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    template <class T> T& get() const {
        auto state = try_get<T>();
        if (!state)
            throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
        return *state;
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

} // namespace halvix::framework
