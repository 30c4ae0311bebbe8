// Runs a piece of a test in a child process inside a new network namespace of its own, so tests
// that need fixed ports or private addresses never meet the machine's network or each other.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace halvix::testing {

struct Probe {
    bool isolated; // false when this process may not make a network namespace
    int status;
    std::string output;
};

// Runs `probe` in a child process inside a new network namespace that `setup` (shell commands)
// prepares, and hands back what the probe returned. The namespace ends with the child.
inline Probe in_new_network(const std::string& setup, const std::function<std::string()>& probe) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {false, -1, "pipe"};
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        if (unshare(CLONE_NEWNET) != 0)
            _exit(2);
        if (std::system(setup.c_str()) != 0)
            _exit(3);
        std::string output;
        try {
            output = probe();
        } catch (const std::exception& e) {
            // Escaping, it would run the rest of the suite again in this child.
            output = std::string("exception: ") + e.what();
        }
        std::fflush(nullptr); // the child's own failure messages, before _exit drops them
        if (write(pipe_ends[1], output.data(), output.size()) != static_cast<ssize_t>(output.size()))
            _exit(4);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code != 2, code, output};
}

// Whether a run that may not make a network namespace fails its socket tests rather than skips
// them: the README's test command sets HALVIX_REQUIRE_NAMESPACES, so CI cannot pass without them,
// while a developer's own run of a test binary skips what it cannot run.
inline bool namespaces_required() {
    const char* value = std::getenv("HALVIX_REQUIRE_NAMESPACES");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Ends the test at once when the probe could not make its namespace: skipped, or failed where
// namespaces are required.
#define HALVIX_REQUIRE_NAMESPACE(probe)                                                                      \
    do {                                                                                                     \
        if (!(probe).isolated) {                                                                             \
            if (::halvix::testing::namespaces_required())                                                    \
                FAIL() << "could not create a network namespace, which HALVIX_REQUIRE_NAMESPACES requires";  \
            GTEST_SKIP() << "needs the right to create a network namespace";                                 \
        }                                                                                                    \
    } while (false)

// A probe that makes its checks itself (an ASSERT ends only the body): it hands back "passed"
// when they all held.
inline std::function<std::string()> checked(std::function<void()> body) {
    return [body] {
        body();
        return std::string(::testing::Test::HasFailure() ? "failed" : "passed");
    };
}

} // namespace halvix::testing
