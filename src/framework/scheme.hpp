// The application's own URL scheme: serves the embedded page and carries binary command calls
// (POST /__ipc/<command>?args=<json>), so that bytes never pass through JSON.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace halvix::framework {

class App;

void register_app_scheme(App& app, WebKitWebContext* context);

} // namespace halvix::framework
