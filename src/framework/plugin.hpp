// A framework service: its operations, which the page calls as "plugin:<name>|<operation>", its
// permission sets, and the hooks at which it joins the application's life.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "invocation.hpp"

namespace halvix::framework {

class App;
class Window;

enum class Mode { sync, async };

struct Operation {
    Mode mode;
    std::function<void(Invocation&)> run;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    virtual std::map<std::string, Operation> operations() = 0;
    // Named sets of this service's permissions ("default" among them); members are
    // "allow-<operation>" names with "_" as "-".
    virtual std::map<std::string, std::vector<std::string>> permission_sets() const { return {}; }

    virtual void on_built(App&) {}           // after the application is built, before the event loop
    virtual void on_ready(App&) {}           // the event loop is ready; windows exist
    virtual void on_window(App&, Window&) {} // a window was created
    virtual void on_exit(App&) {}
};

} // namespace halvix::framework
