#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <Orlex/Error.h>
#include <Orlex/Export.h>

// Host settings that decide whether a camera transport can reach its devices as it should. The
// transports' CheckDriver calls these; each only reads settings, never changes them. `root` is
// prepended to every host path (/proc, /sys, /dev) and is empty for the real host.
namespace Orlex::DriverChecks {

// The receive buffer a GigE Vision stream socket needs (net.core.rmem_max), in bytes.
inline constexpr uint64_t kMinimumReceiveBuffer = 16u << 20;
// The memory the USB core must allow for usbfs transfers (usbcore.usbfs_memory_mb), in MiB;
// 0 there means no limit.
inline constexpr uint64_t kMinimumUsbfsMemoryMb = 1000;

// A GigE Vision camera reached through `interfaceName`: the largest socket receive buffer the
// host allows, and reverse-path filtering on the interface (strict filtering drops the replies
// of a camera whose address lies outside the interface's subnet). NotFound for an interface the
// host does not have; IncompatibleDriver naming each setting to change.
ORLEX_API Error CheckGigEHost(std::string_view interfaceName, std::string_view root = {});

// A USB3 Vision camera at `deviceNode` (for example "/dev/bus/usb/002/005"): the usbfs memory
// limit of the USB core, and read and write access of this process to the node. NotFound when
// the node does not exist; IncompatibleDriver naming each setting to change.
ORLEX_API Error CheckUsb3VisionHost(std::string_view deviceNode, std::string_view root = {});

// The name of the host's network interface whose IPv4 subnet holds `address`; empty when none
// does.
ORLEX_API std::string NetworkInterfaceFor(const std::array<uint8_t, 4>& address);

}  // namespace Orlex::DriverChecks
