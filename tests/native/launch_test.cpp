// The launch argument store and the sandbox check over real environment variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "commands/launch/launch_args.hpp"

namespace halvix::commands::launch {
namespace {

// Puts a variable back as it was when the test started.
class SavedVariable {
public:
    // getenv returns null for an unset variable, which leaves value_ without a value, so "unset"
    // stays distinct from "set to nothing". The text is copied because later setenv calls may
    // invalidate the pointer.
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name))
            value_ = value;
    }
    ~SavedVariable() { assign(name_, value_); }

    // Static, so the test can change a variable without creating a guard for it. The 1 makes
    // setenv replace an existing value.
    static void assign(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Holds the pointer, not a copy, so the name must outlive the guard, as a string literal does.
    const char* name_;
    std::optional<std::string> value_;
};

TEST(IsSandboxed, CountsAVariableAsSetWhenItHoldsUtf8) {
    SavedVariable snap("SNAP"), flatpak("FLATPAK_ID");
    const std::optional<std::string> unset;
    struct Case {
        std::optional<std::string> snap, flatpak;
        bool sandboxed;
    };
    for (const auto& c : std::vector<Case>{
             {unset, unset, false},
             {"", unset, true},
             {unset, "x", true},
             {unset, "", true},
             {"/snap/halvix/12", "org.example.Halvix", true},
             {"\xFF", unset, false},
             {unset, "caf\xE9", false},
             {"\xFF", "x", true},
             {"x", "\xFF", true},
         }) {
        SavedVariable::assign("SNAP", c.snap);
        SavedVariable::assign("FLATPAK_ID", c.flatpak);
        EXPECT_EQ(is_sandboxed(), c.sandboxed)
            << "SNAP=" << c.snap.value_or("<unset>") << " FLATPAK_ID=" << c.flatpak.value_or("<unset>");
        // Searching for 0xFF is enough here: that byte never occurs in UTF-8, and it is the one
        // invalid byte the SNAP column uses.
        EXPECT_EQ(env_var_is_set("SNAP"), c.snap && c.snap->find('\xFF') == std::string::npos);
    }
}

TEST(LaunchArgs, GivesTheProgramPathFirstAndEveryArgumentInOrder) {
    struct Case {
        std::vector<std::string> argv, args;
    };
    // In the last row the lone E9 is not valid UTF-8 and becomes U+FFFD (EF BF BD), while the
    // valid pair C3 A9 passes unchanged.
    for (const auto& c : std::vector<Case>{
             {{"/usr/bin/halvix"}, {"/usr/bin/halvix"}},
             {{"./halvix", "--demo"}, {"./halvix", "--demo"}},
             {{"halvix", "--reset", "", "halvix://import?x=1"},
              {"halvix", "--reset", "", "halvix://import?x=1"}},
             {{"halvix", "caf\xE9.flac", "\xC3\xA9"}, {"halvix", "caf\xEF\xBF\xBD.flac", "\xC3\xA9"}},
         }) {
        std::vector<char*> argv;
        auto copies = c.argv;
        // The pointers lead into copies, which must not be resized or destroyed before
        // set_launch_args has run.
        for (auto& arg : copies)
            argv.push_back(arg.data());
        // Ends the array as main's argv ends; the count passed below leaves this null out.
        argv.push_back(nullptr);
        set_launch_args(static_cast<int>(copies.size()), argv.data());
        EXPECT_EQ(get_launch_args(), c.args);
    }
}

} // namespace
} // namespace halvix::commands::launch
