// The thread support of the Samba libraries under libsmbclient. Without it they keep one talloc
// stack for the whole process, so two calls on two threads free each other's memory; with it,
// each thread has its own and separate contexts may be used from separate threads at once.
#pragma once

namespace halvix::commands::smb {

// Sets the support up on the first call, which comes before the first context is made; true when
// it is in place.
bool enable_samba_threads();

} // namespace halvix::commands::smb
