#pragma once

#include <cstdint>
#include <optional>

namespace Orlex::util {

struct ScreenSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size of the screen that DISPLAY names when it is a local X display (reached through a
// Unix socket, never over TCP); nothing when there is none or it does not answer.
std::optional<ScreenSize> LocalXScreen();
// The preferred mode of the first connected display connector in /sys/class/drm.
std::optional<ScreenSize> DrmScreen();

}  // namespace Orlex::util
