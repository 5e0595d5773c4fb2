/*
 * Plain value records that describe a camera: CameraInfo holds the description and contains one
 * ConfigROM by value. Both follow one pattern, a private field with a default and a pair of
 * overloads under one name, where the call without an argument reads and the call with one writes.
 * The setters store what they are given and touch no other field, so related values are kept
 * consistent by whoever fills the record. Nothing here talks to a camera, and nothing here locks,
 * so threads that share a record while one of them writes must synchronise themselves.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/IPAddress.h>
#include <OrlexManaged/PhysicalAddress.h>

namespace OrlexManaged {

// The camera's IEEE 1394 configuration ROM entries.
class ConfigROM {
  public:
    // A new ROM record has every number at 0 and an empty keyword, so a field that was not filled
    // in looks the same as one that was reported as 0.
    ConfigROM() = default;

    uint32_t nodeVendorId() const { return m_nodeVendorId; }
    // Setters return void, so calls cannot be chained; each field is set in a statement of its
    // own.
    void nodeVendorId(uint32_t value) { m_nodeVendorId = value; }
    uint32_t chipIdHi() const { return m_chipIdHi; }
    void chipIdHi(uint32_t value) { m_chipIdHi = value; }
    uint32_t chipIdLo() const { return m_chipIdLo; }
    void chipIdLo(uint32_t value) { m_chipIdLo = value; }
    uint32_t unitSpecId() const { return m_unitSpecId; }
    void unitSpecId(uint32_t value) { m_unitSpecId = value; }
    uint32_t unitSWVer() const { return m_unitSWVer; }
    void unitSWVer(uint32_t value) { m_unitSWVer = value; }
    uint32_t unitSubSWVer() const { return m_unitSubSWVer; }
    void unitSubSWVer(uint32_t value) { m_unitSubSWVer = value; }
    uint32_t vendorUniqueInfo0() const { return m_vendorUniqueInfo0; }
    void vendorUniqueInfo0(uint32_t value) { m_vendorUniqueInfo0 = value; }
    uint32_t vendorUniqueInfo1() const { return m_vendorUniqueInfo1; }
    void vendorUniqueInfo1(uint32_t value) { m_vendorUniqueInfo1 = value; }
    uint32_t vendorUniqueInfo2() const { return m_vendorUniqueInfo2; }
    void vendorUniqueInfo2(uint32_t value) { m_vendorUniqueInfo2 = value; }
    uint32_t vendorUniqueInfo3() const { return m_vendorUniqueInfo3; }
    void vendorUniqueInfo3(uint32_t value) { m_vendorUniqueInfo3 = value; }
    // Returns a reference to the stored string, not a copy. It lives only as long as the record,
    // and a later keyword(value) changes what it shows, so copy the string to keep the old text.
    const std::string& keyword() const { return m_keyword; }
    // Taken by value and then moved, so a temporary is handed over without copying its text, while
    // a named string passed in stays unchanged for the caller.
    void keyword(std::string value) { m_keyword = std::move(value); }

  private:
    // The initialisers matter because the constructor is defaulted: without them these integers
    // would be indeterminate in a default-initialised record.
    uint32_t m_nodeVendorId = 0;
    uint32_t m_chipIdHi = 0;
    uint32_t m_chipIdLo = 0;
    uint32_t m_unitSpecId = 0;
    uint32_t m_unitSWVer = 0;
    uint32_t m_unitSubSWVer = 0;
    uint32_t m_vendorUniqueInfo0 = 0;
    uint32_t m_vendorUniqueInfo1 = 0;
    uint32_t m_vendorUniqueInfo2 = 0;
    uint32_t m_vendorUniqueInfo3 = 0;
    std::string m_keyword;
};

// A camera's description.
class CameraInfo {
  public:
    // Enum fields start at the value 0, strings are empty and the address fields hold no value
    // until a setter is called.
    CameraInfo() = default;

    uint32_t serialNumber() const { return m_serialNumber; }
    void serialNumber(uint32_t value) { m_serialNumber = value; }
    InterfaceType interfaceType() const { return m_interfaceType; }
    void interfaceType(InterfaceType value) { m_interfaceType = value; }
    DriverType driverType() const { return m_driverType; }
    void driverType(DriverType value) { m_driverType = value; }
    // False is also the starting value, so it does not by itself show that a monochrome camera was
    // reported.
    bool isColorCamera() const { return m_isColorCamera; }
    void isColorCamera(bool value) { m_isColorCamera = value; }
    // The string getters of this class return references into the record, so do not keep one from
    // a temporary CameraInfo beyond the full expression.
    const std::string& modelName() const { return m_modelName; }
    void modelName(std::string value) { m_modelName = std::move(value); }
    const std::string& vendorName() const { return m_vendorName; }
    void vendorName(std::string value) { m_vendorName = std::move(value); }
    const std::string& sensorInfo() const { return m_sensorInfo; }
    void sensorInfo(std::string value) { m_sensorInfo = std::move(value); }
    const std::string& sensorResolution() const { return m_sensorResolution; }
    void sensorResolution(std::string value) { m_sensorResolution = std::move(value); }
    const std::string& driverName() const { return m_driverName; }
    void driverName(std::string value) { m_driverName = std::move(value); }
    const std::string& firmwareVersion() const { return m_firmwareVersion; }
    void firmwareVersion(std::string value) { m_firmwareVersion = std::move(value); }
    const std::string& firmwareBuildTime() const { return m_firmwareBuildTime; }
    void firmwareBuildTime(std::string value) { m_firmwareBuildTime = std::move(value); }
    BusSpeed maximumBusSpeed() const { return m_maximumBusSpeed; }
    void maximumBusSpeed(BusSpeed value) { m_maximumBusSpeed = value; }
    PCIeBusSpeed pcieBusSpeed() const { return m_pcieBusSpeed; }
    void pcieBusSpeed(PCIeBusSpeed value) { m_pcieBusSpeed = value; }
    BayerTileFormat bayerTileFormat() const { return m_bayerTileFormat; }
    void bayerTileFormat(BayerTileFormat value) { m_bayerTileFormat = value; }
    uint16_t busNumber() const { return m_busNumber; }
    // The field has 16 bits, and a wider argument is reduced modulo 65536 at the call: 65537 would
    // be stored as 1. The same holds for nodeNumber.
    void busNumber(uint16_t value) { m_busNumber = value; }
    uint16_t nodeNumber() const { return m_nodeNumber; }
    void nodeNumber(uint16_t value) { m_nodeNumber = value; }
    uint32_t iidcVersion() const { return m_iidcVersion; }
    void iidcVersion(uint32_t value) { m_iidcVersion = value; }
    // Read only: the record owns its config ROM; its members are settable.
    const ConfigROM& configROM() const { return m_configROM; }
    // Chosen on a non-const record, so info.configROM().chipIdHi(5) changes the ROM inside `info`.
    // With auto rom = info.configROM() the change would go to a copy and leave `info` as it was.
    ConfigROM& configROM() { return m_configROM; }
    uint32_t gigEMajorVersion() const { return m_gigEMajorVersion; }
    void gigEMajorVersion(uint32_t value) { m_gigEMajorVersion = value; }
    uint32_t gigEMinorVersion() const { return m_gigEMinorVersion; }
    void gigEMinorVersion(uint32_t value) { m_gigEMinorVersion = value; }
    const std::string& userDefinedName() const { return m_userDefinedName; }
    void userDefinedName(std::string value) { m_userDefinedName = std::move(value); }
    const std::string& xmlURL1() const { return m_xmlURL1; }
    void xmlURL1(std::string value) { m_xmlURL1 = std::move(value); }
    const std::string& xmlURL2() const { return m_xmlURL2; }
    void xmlURL2(std::string value) { m_xmlURL2 = std::move(value); }
    // An empty optional means that no address has been set, which is distinct from an address made
    // of zeros. Test has_value() before dereferencing.
    const std::optional<PhysicalAddress>& macAddress() const { return m_macAddress; }
    // Accepts a PhysicalAddress directly, or std::nullopt to clear the field again.
    void macAddress(std::optional<PhysicalAddress> value) { m_macAddress = std::move(value); }
    const std::optional<IPAddress>& ipAddress() const { return m_ipAddress; }
    // The address, the subnet mask and the gateway are three independent optionals: setting or
    // clearing one leaves the other two alone, so one can be present without the rest.
    void ipAddress(std::optional<IPAddress> value) { m_ipAddress = std::move(value); }
    const std::optional<IPAddress>& subnetMask() const { return m_subnetMask; }
    void subnetMask(std::optional<IPAddress> value) { m_subnetMask = std::move(value); }
    const std::optional<IPAddress>& defaultGateway() const { return m_defaultGateway; }
    void defaultGateway(std::optional<IPAddress> value) { m_defaultGateway = std::move(value); }
    // Control channel privilege status, as reported.
    uint32_t ccpStatus() const { return m_ccpStatus; }
    void ccpStatus(uint32_t value) { m_ccpStatus = value; }
    // IP address of the controlling application as a plain number.
    uint32_t applicationIPAddress() const { return m_applicationIPAddress; }
    // Stored as given, with no change of byte order. Unlike ipAddress this field has no empty
    // state, so 0 is what a new record reports.
    void applicationIPAddress(uint32_t value) { m_applicationIPAddress = value; }
    uint32_t applicationPort() const { return m_applicationPort; }
    // Kept in 32 bits and not limited to the 16-bit range of a TCP or UDP port number.
    void applicationPort(uint32_t value) { m_applicationPort = value; }

  private:
    uint32_t m_serialNumber = 0;
    // The braces give the enum the value 0, whether or not InterfaceType has a member with that
    // value. The other enum fields below start the same way.
    InterfaceType m_interfaceType{};
    DriverType m_driverType{};
    bool m_isColorCamera = false;
    std::string m_modelName;
    std::string m_vendorName;
    std::string m_sensorInfo;
    std::string m_sensorResolution;
    std::string m_driverName;
    std::string m_firmwareVersion;
    std::string m_firmwareBuildTime;
    BusSpeed m_maximumBusSpeed{};
    PCIeBusSpeed m_pcieBusSpeed{};
    BayerTileFormat m_bayerTileFormat{};
    uint16_t m_busNumber = 0;
    uint16_t m_nodeNumber = 0;
    uint32_t m_iidcVersion = 0;
    // Held by value, so copying a CameraInfo copies its ROM too, and changing one copy does not
    // affect the other.
    ConfigROM m_configROM;
    uint32_t m_gigEMajorVersion = 0;
    uint32_t m_gigEMinorVersion = 0;
    std::string m_userDefinedName;
    std::string m_xmlURL1;
    std::string m_xmlURL2;
    // std::optional starts empty without an initialiser, unlike the integers around it, which need
    // their = 0.
    std::optional<PhysicalAddress> m_macAddress;
    std::optional<IPAddress> m_ipAddress;
    std::optional<IPAddress> m_subnetMask;
    std::optional<IPAddress> m_defaultGateway;
    uint32_t m_ccpStatus = 0;
    uint32_t m_applicationIPAddress = 0;
    uint32_t m_applicationPort = 0;
};

}  // namespace OrlexManaged
