#include "descriptor_limit.hpp"

#include <sys/resource.h>

namespace halvix {

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    // Refused only where the hard limit is unbounded, which no descriptor table is; the soft one stays.
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace halvix
