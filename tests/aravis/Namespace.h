#pragma once

#include <cstdlib>
#include <cstring>

namespace orlex_test {

// Set by the test program's main: "private" inside the namespace it made, "unavailable" when
// none could be made.
inline constexpr const char* kNamespaceVariable = "ORLEX_TEST_NETNS";

inline bool InPrivateNamespace() {
    const char* v = std::getenv(kNamespaceVariable);
    return v != nullptr && std::strcmp(v, "private") == 0;
}

}  // namespace orlex_test
