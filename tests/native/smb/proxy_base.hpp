// Where the proxy's routes lie: below the path of the base URL that its start answers.
#pragma once

#include <string>

namespace halvix::testing {

inline std::string proxy_base_path(const std::string& url) {
    return url.substr(url.find('/', std::string("http://").size()));
}

} // namespace halvix::testing
