// libsecret's synchronous calls block on D-Bus, so every operation runs on the blocking pool.
// Neither keys' values nor secrets are logged.
#include "framework/plugins/secrets.hpp"

#include <libsecret/secret.h>

#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/plugins/blocking.hpp"

namespace halvix::framework::plugins {

namespace {

std::string store_failure(GError* error) {
    bool absent = error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                                                    error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    std::string text = (absent ? "no secret store answers (Secret Service): " : "secret store failed: ") +
                       std::string(error->message);
    g_error_free(error);
    return text;
}

} // namespace

void SecretsPlugin::on_built(App& app) {
    schema_name_ = app.context().config.identifier + ".Secret";
}

std::map<std::string, Operation> SecretsPlugin::operations() {
    // One schema for the life of the service: libsecret keeps the pointer during each call.
    auto schema = [this] {
        return SecretSchema{
            schema_name_.c_str(),
            SECRET_SCHEMA_NONE,
            {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    };
    auto get = [schema](Invocation& inv) {
        auto key = ArgReader(inv).required<std::string>("key");
        if (!key)
            return inv.reply->reject(key.error());
        SecretSchema s = schema();
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(&s, nullptr, &error, "key", key->c_str(), nullptr);
        if (error)
            return inv.reply->reject(store_failure(error));
        if (!value)
            return inv.reply->resolve(nullptr);
        std::string text = value;
        secret_password_free(value);
        inv.reply->resolve(text);
    };
    auto set = [schema, this](Invocation& inv) {
        ArgReader args(inv);
        auto key = args.required<std::string>("key");
        if (!key)
            return inv.reply->reject(key.error());
        auto value = args.required<std::string>("value");
        if (!value)
            return inv.reply->reject(value.error());
        SecretSchema s = schema();
        GError* error = nullptr;
        std::string label = inv.app->context().config.product_name + ": " + *key;
        secret_password_store_sync(&s, SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(), nullptr,
                                   &error, "key", key->c_str(), nullptr);
        if (error)
            return inv.reply->reject(store_failure(error));
        inv.reply->resolve(nullptr);
    };
    auto remove = [schema](Invocation& inv) {
        auto key = ArgReader(inv).required<std::string>("key");
        if (!key)
            return inv.reply->reject(key.error());
        SecretSchema s = schema();
        GError* error = nullptr;
        secret_password_clear_sync(&s, nullptr, &error, "key", key->c_str(), nullptr);
        if (error)
            return inv.reply->reject(store_failure(error));
        inv.reply->resolve(nullptr);
    };
    return {{"get", blocking_operation(get)},
            {"set", blocking_operation(set)},
            {"delete", blocking_operation(remove)}};
}

} // namespace halvix::framework::plugins
