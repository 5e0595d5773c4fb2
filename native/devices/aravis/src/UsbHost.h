#pragma once

// Where a USB3 Vision camera sits on the host, and whether the host lets Aravis stream from it.
// Aravis names a USB3 Vision device by its USB string descriptors (manufacturer, product, serial
// number), not by its device node; the node is found in sysfs, whose device directories carry
// those texts beside the bus number and the device address.

#include <string>
#include <string_view>

#include <Orlex/Error.h>
#include <Orlex/Export.h>

namespace Orlex::aravis {

// The device node (/dev/bus/usb/BBB/DDD) of the USB device whose sysfs entry under
// `root`/sys/bus/usb/devices has the serial number `serial`; among several, the one whose
// manufacturer and product are also `vendor` and `model`. Empty when no device has that serial
// number. `root` is prepended to every host path and is empty for the real host.
ORLEX_API std::string UsbDeviceNode(std::string_view serial, std::string_view vendor,
                                    std::string_view model, std::string_view root = {});

// Whether this process can stream from the USB3 Vision camera with these texts: its device node
// exists and this process may read and write it, and the USB core's usbfs memory limit is large
// enough (DriverChecks::CheckUsb3VisionHost). Ok, or IncompatibleDriver naming what is missing.
// `node`, when not null, receives the device node (empty when none was found).
ORLEX_API Error CheckUsb3VisionCamera(std::string_view serial, std::string_view vendor,
                                      std::string_view model, std::string_view root = {},
                                      std::string* node = nullptr);

}  // namespace Orlex::aravis
