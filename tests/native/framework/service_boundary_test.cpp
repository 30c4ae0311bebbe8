// A service operation that throws answers its call with the failure, wherever it runs, and the
// process goes on serving calls.
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/command_binding.hpp"
#include "service_call.hpp"

namespace halvix::framework {
namespace {

using namespace binding;
using halvix::testing::call_service;
using halvix::testing::text_of;

// Binding this at namespace scope runs test_home() before main, so the folder variables are set
// before an application is built.
const auto& home = halvix::testing::test_home();

class ThrowingService : public Plugin {
public:
    std::string name() const override { return "throwing"; }
    std::map<std::string, Operation> operations() override {
        // The return type is spelled out because the body only throws; it would otherwise be
        // deduced as void, not as a result that can carry an error.
        auto fail = [](const std::string& where) -> std::expected<void, std::string> {
            throw std::runtime_error("boom on " + where);
        };
        // The first three go through the argument binding, each in another place to run. The raw
        // two take the invocation directly, so their exceptions have to be caught outside the
        // binding.
        return {
            {"gui", operation<Where::gui>(fail, Arg<std::string>{"where"})},
            {"worker", operation<Where::worker>(fail, Arg<std::string>{"where"})},
            {"blocking", operation<Where::blocking>(fail, Arg<std::string>{"where"})},
            {"raw_async", {Mode::async, [](Invocation&) { throw std::runtime_error("boom on raw_async"); }}},
            {"raw_sync", {Mode::sync, [](Invocation&) { throw std::runtime_error("boom on raw_sync"); }}},
        };
    }
};

TEST(ServiceBoundary, AThrowingOperationAnswersAnInternalError) {
    Context context;
    context.config.identifier = "app.halvix.boundarytest";
    Capability capability;
    capability.identifier = "test";
    // Matches the empty window name that the calls below pass.
    capability.windows = {""};
    // Permissions are written with hyphens where operations have underscores: "allow-raw-async"
    // grants raw_async.
    for (const char* op : {"gui", "worker", "blocking", "raw-async", "raw-sync"})
        capability.grants.push_back({std::string("throwing:allow-") + op, {}});
    context.capabilities.push_back(capability);
    Builder builder;
    builder.plugin(std::make_unique<ThrowingService>());
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    for (std::string op : {"gui", "worker", "blocking", "raw_async", "raw_sync"}) {
        // All five calls use the same application, so each one after the first also shows that the
        // throw before it did no lasting damage.
        auto answer = call_service(**app, "plugin:throwing|" + op, {{"where", op}}, std::nullopt, "");
        EXPECT_FALSE(answer.ok) << op;
        EXPECT_EQ(text_of(answer), "internal error: boom on " + op);
    }
}

} // namespace
} // namespace halvix::framework
