// The thread support of the Samba libraries under libsmbclient. Without it they keep one talloc
// stack for the whole process, so two calls on two threads free each other's memory; with it,
// each thread has its own and separate contexts may be used from separate threads at once.
// Their first use and their conversions between character sets need more: see below.
#pragma once

namespace halvix::commands::smb {

// Sets the support up on the first call, which comes before the first context is made; true when
// it is in place.
bool enable_samba_threads();

// The libraries fill two process-wide tables at their first use, with no lock: the backends of
// their event loops and their login mechanisms. A login on another thread meanwhile finds a part
// of a table or none of it, and fails as "Cannot allocate memory" or "Invalid Parameter". This
// fills both on the first call; call it under a lock, before logins run at once. True when both
// are filled.
bool fill_process_wide_tables();

// The libraries convert names through one table of converters for the whole process. For a
// character set of their own (UTF-8, UTF-16, ISO-8859-1) a converter keeps no state; for any other,
// such as the default DOS code page 850, it is one iconv descriptor, which two threads may not use
// at once (parallel logins failed as "Invalid Parameter" or "Cannot allocate memory", and parallel
// conversions crashed). This makes the table again for ISO-8859-1 as the DOS character set, the
// library's own with the letters of code page 850, and UTF-8 as the Unix one, which is what this
// app hands it. Call it while no context is in use. The library makes the table anew from its
// settings when its first context after the last one freed loads them, so call it then too. True
// when it is done.
bool use_stateless_charsets();

} // namespace halvix::commands::smb
