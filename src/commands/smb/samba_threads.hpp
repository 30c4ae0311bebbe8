// The thread support of the Samba libraries under libsmbclient. Without it they keep one talloc
// stack for the whole process, so two calls on two threads free each other's memory; with it,
// each thread has its own and separate contexts may be used from separate threads at once.
// Their first use and some of their settings need more: see below.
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

// Two more things of the libraries' that every login uses are not safe from several threads:
// - The libraries convert names through one table of converters for the whole process. For a
//   character set of their own (UTF-8, UTF-16, ISO-8859-1) a converter keeps no state; for any
//   other, such as the default DOS code page 850, it is one iconv descriptor, which two threads may
//   not use at once (parallel logins failed as "Invalid Parameter" or "Cannot allocate memory",
//   and parallel conversions crashed). The table is made again for ISO-8859-1 as the DOS
//   character set, the library's own with the letters of code page 850, and UTF-8 as the Unix
//   one, which is what this app hands it.
// - Each login first guesses credentials of its own, and with Kerberos allowed that makes a
//   Kerberos context, which draws from the Kerberos library's random generator, and that is not
//   safe from several threads (parallel first logins crashed in it). The clients never log in
//   with Kerberos (their own setting keeps it off), so the setting that allows it is turned off
//   for the guess too.
// Call it while no context is in use. The library loads its settings anew, and makes the table
// again from them, at its first context after the last one was freed: call it then too. True when
// both are done.
bool use_thread_safe_settings();

} // namespace halvix::commands::smb
