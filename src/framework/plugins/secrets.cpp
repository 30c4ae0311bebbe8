// libsecret's synchronous calls block on D-Bus, so every operation runs on the blocking pool.
// Neither keys' values nor secrets are logged.
#include "framework/plugins/secrets.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"

namespace halvix::framework::plugins {

namespace {

// A store that never answers (a prompt nobody can see, a hung service) must not hold the page's
// call for ever.
constexpr auto answer_bound = std::chrono::seconds(15);

// Cancels the libsecret call it guards once the bound has passed.
class Watchdog {
public:
    // The thread starts in the constructor's body, once the mutex, condition variable and flag it
    // uses exist. The wait returns false only if the bound passes with `done_` still unset, and
    // only then is the call cancelled.
    Watchdog() : cancellable_(g_cancellable_new()) {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(lock, answer_bound, [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    // Setting the flag under the mutex means the thread cannot miss it between its check and its
    // wait, so a quick answer ends the wait at once. The join comes before the unref because the
    // thread may still be using `cancellable_`.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// Takes ownership of `error`, which must not be null, and frees it on both paths; the message is
// copied into the text first. A cancelled call is reported as a timeout, since the watchdog is
// what cancels here.
std::string store_failure(GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return "secret store failed: no answer within " + std::to_string(answer_bound.count()) + " s";
    }
    bool absent = error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                                                    error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    std::string text = (absent ? "no secret store answers (Secret Service): " : "secret store failed: ") +
                       std::string(error->message);
    g_error_free(error);
    return text;
}

} // namespace

// An identifier "org.example.app" gives "org.example.app.Secret". Changing the identifier makes
// entries stored under the old name unreachable, as lookups match the schema name too.
void SecretsPlugin::on_built(App& app) {
    schema_name_ = app.context().config.identifier + ".Secret";
}

std::map<std::string, Operation> SecretsPlugin::operations() {
    // One schema for the life of the service: libsecret keeps the pointer during each call.
    auto schema = [this] {
        // The struct borrows the buffer of `schema_name_`, so that string must stay unchanged and
        // the plugin alive while an operation runs. The entry with a null name ends the attribute
        // list.
        return SecretSchema{
            schema_name_.c_str(),
            SECRET_SCHEMA_NONE,
            {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    };
    using namespace binding;
    auto get = [schema](const std::string& key) -> std::expected<json, std::string> {
        SecretSchema s = schema();
        GError* error = nullptr;
        Watchdog watchdog;
        gchar* value =
            secret_password_lookup_sync(&s, watchdog.cancellable(), &error, "key", key.c_str(), nullptr);
        if (error)
            return std::unexpected(store_failure(error));
        // No value and no error means that nothing is stored under the key; the page gets null,
        // not a failure.
        if (!value)
            return nullptr;
        // Copied before the release, because libsecret owns the buffer's allocation and it has to
        // go back through secret_password_free.
        std::string text = value;
        secret_password_free(value);
        return text;
    };
    auto set = [schema](App& app, const std::string& key,
                        const std::string& value) -> std::expected<void, std::string> {
        SecretSchema s = schema();
        GError* error = nullptr;
        std::string label = app.context().config.product_name + ": " + key;
        Watchdog watchdog;
        // The "key" attribute identifies the entry, so storing the same key again replaces its
        // secret; the label is only what a keyring manager displays.
        secret_password_store_sync(&s, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                   watchdog.cancellable(), &error, "key", key.c_str(), nullptr);
        if (error)
            return std::unexpected(store_failure(error));
        return {};
    };
    auto remove = [schema](const std::string& key) -> std::expected<void, std::string> {
        SecretSchema s = schema();
        GError* error = nullptr;
        Watchdog watchdog;
        secret_password_clear_sync(&s, watchdog.cancellable(), &error, "key", key.c_str(), nullptr);
        // Only `error` decides the outcome: clearing a key that has no entry sets none, so
        // deleting twice succeeds.
        if (error)
            return std::unexpected(store_failure(error));
        return {};
    };
    return {{"get", operation<Where::blocking>(get, Arg<std::string>{"key"})},
            {"set", operation<Where::blocking>(set, AppHandle{}, Arg<std::string>{"key"},
                                               Arg<std::string>{"value"})},
            {"delete", operation<Where::blocking>(remove, Arg<std::string>{"key"})}};
}

} // namespace halvix::framework::plugins
