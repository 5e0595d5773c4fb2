// Camera description, config ROM and address conversions.

#include "records/src/FieldRules.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::ReadBool;
using detail::ReadText;
using detail::WriteOctets;

// Copies a camera's description from the native record into the managed one, and converts MAC and
// IPv4 addresses in both directions. The camera record is built field by field: texts go through
// ReadText, the colour flag through ReadBool, coded values through translate(), and the nested
// config ROM and the addresses through the overloads below. Reading an address into an optional
// leaves it filled, while writing from an empty optional throws before the native field is
// touched. Native pointers are dereferenced without a test, so callers must pass a real record.
void Translate::ToMgd(const Orlex::CameraInfo* native, CameraInfo& mgd) {
    mgd.serialNumber(native->serialNumber);
    mgd.interfaceType(translate(native->interfaceType));
    mgd.driverType(translate(native->driverType));
    mgd.isColorCamera(ReadBool(native->isColorCamera));
    mgd.modelName(ReadText(native->modelName));
    mgd.vendorName(ReadText(native->vendorName));
    mgd.sensorInfo(ReadText(native->sensorInfo));
    mgd.sensorResolution(ReadText(native->sensorResolution));
    mgd.driverName(ReadText(native->driverName));
    mgd.firmwareVersion(ReadText(native->firmwareVersion));
    mgd.firmwareBuildTime(ReadText(native->firmwareBuildTime));
    mgd.maximumBusSpeed(translate(native->maximumBusSpeed));
    mgd.pcieBusSpeed(translate(native->pcieBusSpeed));
    mgd.bayerTileFormat(translate(native->bayerTileFormat));
    mgd.busNumber(native->busNumber);
    mgd.nodeNumber(native->nodeNumber);
    mgd.iidcVersion(native->iidcVersion);
    ToMgd(&native->configROM, mgd.configROM());
    mgd.gigEMajorVersion(native->gigEMajorVersion);
    mgd.gigEMinorVersion(native->gigEMinorVersion);
    mgd.userDefinedName(ReadText(native->userDefinedName));
    mgd.xmlURL1(ReadText(native->xmlURL1));
    mgd.xmlURL2(ReadText(native->xmlURL2));

    std::optional<PhysicalAddress> macAddress;
    ToMgd(&native->macAddress, macAddress);
    mgd.macAddress(std::move(macAddress));
    // One optional serves all three addresses. Each ToMgd call replaces its value, so each setter
    // has to run before the next conversion, and the optional is passed without std::move because
    // it is used again.
    std::optional<IPAddress> address;
    ToMgd(&native->ipAddress, address);
    mgd.ipAddress(address);
    ToMgd(&native->subnetMask, address);
    mgd.subnetMask(address);
    ToMgd(&native->defaultGateway, address);
    mgd.defaultGateway(address);

    mgd.ccpStatus(native->ccpStatus);
    // Passed on as the native field holds it, not turned into an IPAddress like the three
    // addresses above.
    mgd.applicationIPAddress(native->applicationIPAddress);
    mgd.applicationPort(native->applicationPort);
}

// Works on the config ROM inside the camera record, which the caller hands over by reference.
// chipIdHi and chipIdLo stay two separate values; they are not joined here.
void Translate::ToMgd(const Orlex::ConfigROM* native, ConfigROM& mgd) {
    mgd.nodeVendorId(native->nodeVendorId);
    mgd.chipIdHi(native->chipIdHi);
    mgd.chipIdLo(native->chipIdLo);
    mgd.unitSpecId(native->unitSpecId);
    mgd.unitSWVer(native->unitSWVer);
    mgd.unitSubSWVer(native->unitSubSWVer);
    mgd.vendorUniqueInfo0(native->vendorUniqueInfo0);
    mgd.vendorUniqueInfo1(native->vendorUniqueInfo1);
    mgd.vendorUniqueInfo2(native->vendorUniqueInfo2);
    mgd.vendorUniqueInfo3(native->vendorUniqueInfo3);
    mgd.keyword(ReadText(native->keyword));
}

void Translate::ToMgd(const Orlex::MACAddress* native, PhysicalAddress& out) {
    out = PhysicalAddress(native->octets);
}

// No octet pattern counts as unset: 00:00:00:00:00:00 comes out as a filled optional, not an empty
// one.
void Translate::ToMgd(const Orlex::MACAddress* native, std::optional<PhysicalAddress>& out) {
    out.emplace(native->octets);
}

void Translate::ToNative(const PhysicalAddress& mgd, Orlex::MACAddress* native) {
    WriteOctets(mgd.GetAddressBytes(), native->octets, "MAC address");
}

void Translate::ToNative(const std::optional<PhysicalAddress>& mgd, Orlex::MACAddress* native) {
    if (!mgd) {
        throw std::invalid_argument("MAC address: no address given");
    }
    // Dereferencing gives a plain PhysicalAddress, which matches the overload above exactly, so
    // this call does not come back to itself.
    ToNative(*mgd, native);
}

void Translate::ToMgd(const Orlex::IPAddress* native, IPAddress& out) {
    out = IPAddress(native->octets);
}

void Translate::ToMgd(const Orlex::IPAddress* native, std::optional<IPAddress>& out) {
    out.emplace(native->octets);
}

void Translate::ToNative(const IPAddress& mgd, Orlex::IPAddress* native) {
    WriteOctets(mgd.GetAddressBytes(), native->octets, "IPv4 address");
}

// An empty optional throws std::invalid_argument with native unchanged. Callers that fill a larger
// record rely on this by converting the address first.
void Translate::ToNative(const std::optional<IPAddress>& mgd, Orlex::IPAddress* native) {
    if (!mgd) {
        throw std::invalid_argument("IPv4 address: no address given");
    }
    ToNative(*mgd, native);
}

}  // namespace OrlexManaged
