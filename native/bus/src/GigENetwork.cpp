// The GigE network operations of BusManager: lookup by address, discovery, and address
// assignment by MAC (FORCEIP), over every registered transport.

#include <Orlex/BusManager.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex {

namespace {

using Simulation::Operation;
using Ip = std::array<uint8_t, 4>;
using Mac = std::array<uint8_t, 6>;

Error NullArgument(const char* operation, const char* argument) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string(operation) + ": " + argument + " is null");
}

uint32_t Number(const Ip& ip) {
    return static_cast<uint32_t>(ip[0]) << 24 | static_cast<uint32_t>(ip[1]) << 16 |
           static_cast<uint32_t>(ip[2]) << 8 | ip[3];
}

// Inverse of Number: the casts keep the low byte of each shift, so 0xA9FE0305 gives 169.254.3.5.
Ip FromNumber(uint32_t n) {
    return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

std::string IpText(const Ip& ip) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return text;
}

std::string MacText(const Mac& mac) {
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// A snapshot of one camera. The shared pointer keeps its transport alive while an entry is in use,
// even if the transport is unregistered meanwhile.
struct GigECameraEntry {
    std::shared_ptr<Transport> transport;
    DeviceDescription description;
};

// Every GigE camera of every transport, in registry and enumeration order.
Error GigECameras(std::vector<GigECameraEntry>* out) {
    for (const auto& t : TransportRegistry::Transports()) {
        std::vector<DeviceDescription> devices;
        // The first transport that fails ends the listing, but the cameras already found stay in
        // `out`. Callers still search them for the camera concerned before they return the error.
        if (Error e = t->EnumerateDevices(&devices); e != ErrorType::Ok) {
            return ORLEX_ERROR(
                ErrorType::LowLevelFailure,
                "enumerating the devices of transport '" + std::string(t->Name()) + "' failed", &e);
        }
        for (auto& d : devices) {
            if (d.isCamera && d.interfaceType == InterfaceType::GigE) {
                out->push_back({t, std::move(d)});
            }
        }
    }
    return {};
}

Error Force(const GigECameraEntry& camera, const Ip& ip, const Ip& mask, const Ip& gateway) {
    return camera.transport->ForceIPAddress(camera.description.macAddress, ip, mask, gateway);
}

// The link-local range hosts may take: 169.254.1.0 to 169.254.254.255.
constexpr uint32_t kLinkLocalFirst = 0xA9FE0100u;
// 254 * 256 = 65024 addresses, so the last one is 0xA9FE0100 + 65023 = 0xA9FEFEFF, which is
// 169.254.254.255.
constexpr uint32_t kLinkLocalCount = 254u * 256u;

// Gives a link-local address to the camera with `*serialNumber`, or to every GigE camera when the
// pointer is null. It works from a single enumeration and stops at the first failure; cameras
// handled before that keep their new addresses.
Error ForceAutomatically(const unsigned int* serialNumber) {
    std::vector<GigECameraEntry> cameras;
    const VelGuid* concerned = nullptr;
    Error e = GigECameras(&cameras);
    if (serialNumber != nullptr) {
        for (const auto& c : cameras) {
            if (c.description.serialNumber == *serialNumber) {
                // Points into `cameras`, which therefore must not grow or be reordered while
                // `concerned` is in use.
                concerned = &c.description.guid;
            }
        }
    }
    // The enumeration error is held until after this line, so that the fault point gets the
    // camera's identifier whenever the camera was found.
    ORLEX_FAULT_POINT(Operation::BusManagerForceAllIPAddressesAutomatically, concerned);
    if (e != ErrorType::Ok) {
        return e;
    }
    if (serialNumber != nullptr && concerned == nullptr) {
        return ORLEX_ERROR(ErrorType::NotFound,
                           "no GigE camera has serial number " + std::to_string(*serialNumber));
    }
    auto chosen = [&](const GigECameraEntry& c) {
        return serialNumber == nullptr || c.description.serialNumber == *serialNumber;
    };
    // The addresses the other cameras keep are taken; each camera given one takes it too.
    std::set<uint32_t> taken;
    // This needs a pass of its own: a camera late in the list may hold the very address that an
    // earlier one would pick. When all cameras are chosen, the set starts empty.
    for (const auto& c : cameras) {
        if (!chosen(c)) {
            taken.insert(Number(c.description.ipAddress));
        }
    }
    for (const auto& c : cameras) {
        if (!chosen(c)) {
            continue;
        }
        // As link-local addressing does, start from a place the MAC picks and take the first
        // free address from there.
        const Mac& mac = c.description.macAddress;
        // The low three bytes of the MAC, reduced to the range. A MAC ending in 01:00:05 gives
        // 0x010005 = 65541, modulo 65024 = 517, and so the address 169.254.3.5.
        uint32_t index =
            (static_cast<uint32_t>(mac[3]) << 16 | static_cast<uint32_t>(mac[4]) << 8 | mac[5]) %
            kLinkLocalCount;
        uint32_t tries = 0;
        // Probes upwards and wraps from the end of the range to its start. `tries` limits the
        // search to one full round and reaches kLinkLocalCount only when every address in the
        // range is taken.
        while (taken.count(kLinkLocalFirst + index) != 0 && tries < kLinkLocalCount) {
            index = (index + 1) % kLinkLocalCount;
            ++tries;
        }
        if (tries == kLinkLocalCount) {
            return ORLEX_ERROR(ErrorType::Failed, "no link-local address is free");
        }
        const uint32_t address = kLinkLocalFirst + index;
        // Recorded so that a later camera in this run whose MAC leads to the same start moves on
        // to the next free address.
        taken.insert(address);
        if (Error f = Force(c, FromNumber(address), {255, 255, 0, 0}, {0, 0, 0, 0});
            f != ErrorType::Ok) {
            return ORLEX_ERROR(f.GetType(),
                               "giving camera " + std::to_string(c.description.serialNumber) +
                                   " the address " + IpText(FromNumber(address)) + " failed",
                               &f);
        }
    }
    return {};
}

}  // namespace

// Writes `*pGuid` only on success; when several cameras share the address, the first in registry
// order is returned.
Error BusManager::GetCameraFromIPAddress(IPAddress ipAddress, VelGuid* pGuid) {
    if (pGuid == nullptr) {
        return NullArgument("GetCameraFromIPAddress", "pGuid");
    }
    const Ip ip = {ipAddress.octets[0], ipAddress.octets[1], ipAddress.octets[2],
                   ipAddress.octets[3]};
    std::vector<GigECameraEntry> cameras;
    Error e = GigECameras(&cameras);
    const VelGuid* concerned = nullptr;
    for (const auto& c : cameras) {
        if (c.description.ipAddress == ip) {
            concerned = &c.description.guid;
            break;
        }
    }
    ORLEX_FAULT_POINT(Operation::BusManagerGetCameraFromIPAddress, concerned);
    // An enumeration error wins over a match: even a camera found before the failure is not
    // returned.
    if (e != ErrorType::Ok) {
        return e;
    }
    if (concerned == nullptr) {
        return ORLEX_ERROR(ErrorType::NotFound, "no GigE camera has the address " + IpText(ip));
    }
    *pGuid = *concerned;
    return {};
}

// Checks the address and mask, then passes them to the transport that listed the camera with this
// MAC. The gateway is passed on unchecked.
Error BusManager::ForceIPAddressToCamera(MACAddress macAddress, IPAddress ipAddress,
                                         IPAddress subnetMask, IPAddress defaultGateway) {
    Mac mac;
    std::copy(std::begin(macAddress.octets), std::end(macAddress.octets), mac.begin());
    Ip ip, mask, gateway;
    std::copy(std::begin(ipAddress.octets), std::end(ipAddress.octets), ip.begin());
    std::copy(std::begin(subnetMask.octets), std::end(subnetMask.octets), mask.begin());
    std::copy(std::begin(defaultGateway.octets), std::end(defaultGateway.octets), gateway.begin());
    std::vector<GigECameraEntry> cameras;
    Error e = GigECameras(&cameras);
    const GigECameraEntry* concerned = nullptr;
    for (const auto& c : cameras) {
        if (c.description.macAddress == mac) {
            concerned = &c;
            break;
        }
    }
    ORLEX_FAULT_POINT(Operation::BusManagerForceIPAddressToCamera,
                      concerned != nullptr ? &concerned->description.guid : nullptr);
    if (e != ErrorType::Ok) {
        return e;
    }
    const uint32_t n = Number(ip), m = Number(mask);
    const bool maskContiguous = (~m & (~m + 1)) == 0;  // ones, then zeros
    std::string wrong;
    if (n == 0) {
        wrong = "the address is zero";
    } else if ((n >> 28) == 0xE) {
        wrong = "the address is a multicast address";
    } else if (n == 0xFFFFFFFFu || (m != 0xFFFFFFFFu && (n | m) == 0xFFFFFFFFu)) {
        wrong = "the address is a broadcast address";
    } else if (!maskContiguous || m == 0) {
        wrong = "the subnet mask " + IpText(mask) + " is not a run of leading ones";
    }
    // Tested before the missing camera, so a bad address is reported as InvalidParameter even when
    // the MAC is unknown too.
    if (!wrong.empty()) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "ForceIPAddressToCamera: " + IpText(ip) + ": " + wrong);
    }
    if (concerned == nullptr) {
        return ORLEX_ERROR(
            ErrorType::NotFound,
            "ForceIPAddressToCamera: no GigE camera has the MAC address " + MacText(mac));
    }
    return Force(*concerned, ip, mask, gateway);
}

Error BusManager::ForceAllIPAddressesAutomatically() {
    return ForceAutomatically(nullptr);
}

Error BusManager::ForceAllIPAddressesAutomatically(unsigned int serialNumber) {
    // Points at this function's own copy of the number, which lives until the call returns; the
    // pointer must not be kept beyond that.
    return ForceAutomatically(&serialNumber);
}

// `*pNumCameras` is the capacity of the array on entry and the number of entries filled on
// success. A count equal to the capacity may mean that there are more cameras.
Error BusManager::DiscoverGigECameras(CameraInfo* pCameras, unsigned int* pNumCameras) {
    ORLEX_FAULT_POINT(Operation::BusManagerDiscoverGigECameras, nullptr);
    if (pNumCameras == nullptr) {
        return NullArgument("DiscoverGigECameras", "pNumCameras");
    }
    // A null array is accepted with a capacity of zero; the loop then stops before it touches the
    // array, and the count stays zero.
    if (pCameras == nullptr && *pNumCameras != 0) {
        return NullArgument("DiscoverGigECameras", "pCameras");
    }
    std::vector<GigECameraEntry> cameras;
    if (Error e = GigECameras(&cameras); e != ErrorType::Ok) {
        return e;
    }
    const unsigned int capacity = *pNumCameras;
    unsigned int filled = 0;
    for (const auto& c : cameras) {
        if (filled == capacity) {
            break;
        }
        // The description a camera gives when asked, as a GigE Vision discovery answer does.
        std::unique_ptr<Session> session;
        Error e = c.transport->OpenSession(c.description.guid, &session);
        if (e == ErrorType::Ok) {
            // Writes straight into the caller's slot. `filled` advances only after success, so the
            // slot of a camera that left is reused by the next one and the result has no gaps.
            e = session->GetCameraInfo(&pCameras[filled]);
        }
        if (e == ErrorType::NotConnected || e == ErrorType::NotFound) {
            continue;  // it left meanwhile
        }
        // Any other failure ends the call with `*pNumCameras` unchanged, although earlier slots
        // may already be written.
        if (e != ErrorType::Ok) {
            return ORLEX_ERROR(
                ErrorType::LowLevelFailure,
                "describing camera " + std::to_string(c.description.serialNumber) + " failed", &e);
        }
        ++filled;
    }
    *pNumCameras = filled;
    return {};
}

}  // namespace Orlex
