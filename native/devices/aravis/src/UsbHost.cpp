#include "native/devices/aravis/src/UsbHost.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <Orlex/DriverChecks.h>

#include "native/utilities/src/HostFiles.h"

namespace Orlex::aravis {

std::string UsbDeviceNode(std::string_view serial, std::string_view vendor, std::string_view model,
                          std::string_view root) {
    if (serial.empty()) {
        return {};
    }
    namespace fs = std::filesystem;
    const std::string devices = std::string(root) + "/sys/bus/usb/devices";
    std::error_code ec;
    fs::directory_iterator it(devices, ec);
    if (ec) {
        return {};
    }
    // The text of attribute `name` of device directory `dir` is `want` (any text when `want`
    // is empty).
    const auto is = [](const fs::path& dir, const char* name, std::string_view want) {
        if (want.empty()) {
            return true;
        }
        const auto text = util::ReadFirstLine((dir / name).string());
        return text && *text == want;
    };
    // Serial numbers are unique per vendor and product; the manufacturer and product texts
    // choose among devices that share one, and are not required to match otherwise.
    std::string first, best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path dir = it->path();
        if (!is(dir, "serial", serial)) {
            continue;
        }
        const auto bus = util::ReadNumber((dir / "busnum").string());
        const auto address = util::ReadNumber((dir / "devnum").string());
        if (!bus || !address || *bus > 999 || *address > 999) {
            continue;
        }
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", static_cast<unsigned>(*bus),
                      static_cast<unsigned>(*address));
        if (first.empty()) {
            first = node;
        }
        if (best.empty() && is(dir, "manufacturer", vendor) && is(dir, "product", model)) {
            best = node;
        }
    }
    return best.empty() ? first : best;
}

Error CheckUsb3VisionCamera(std::string_view serial, std::string_view vendor,
                            std::string_view model, std::string_view root, std::string* node) {
    const std::string found = UsbDeviceNode(serial, vendor, model, root);
    if (node != nullptr) {
        *node = found;
    }
    std::string camera = "the USB3 Vision camera with serial number '";
    camera += serial;
    camera += "'";
    if (found.empty()) {
        return ORLEX_ERROR(ErrorType::IncompatibleDriver,
                           camera +
                               " has no entry in /sys/bus/usb/devices: the host does not "
                               "show the device (is sysfs mounted, is it plugged in?)");
    }
    Error e = DriverChecks::CheckUsb3VisionHost(found, root);
    if (e == ErrorType::NotFound) {
        // Listed by the kernel but without a device node: udev made none, or /dev is not the
        // host's (a container without /dev/bus/usb).
        return ORLEX_ERROR(
            ErrorType::IncompatibleDriver,
            camera + " has no device node " + found + ": give this process the host's /dev/bus/usb",
            &e);
    }
    if (e != ErrorType::Ok) {
        return ORLEX_ERROR(e.GetType(), camera + " (" + found + "): " + e.GetDescription(), &e);
    }
    return {};
}

}  // namespace Orlex::aravis
