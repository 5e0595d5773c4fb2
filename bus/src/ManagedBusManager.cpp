#include <OrlexManaged/ManagedBusManager.h>

#include <stdexcept>
#include <string>

#include <Orlex/BusManager.h>

#include "bus/src/GuidConversion.h"
#include "core/src/Check.h"

namespace OrlexManaged {

namespace detail {

void ConvertToNativeGuid(const ManagedVelGuid* mgdVelGuid, Orlex::VelGuid* velGuid) {
    if (mgdVelGuid == nullptr) {
        throw std::invalid_argument("ConvertToNativeGuid: mgdVelGuid is null");
    }
    if (velGuid == nullptr) {
        throw std::invalid_argument("ConvertToNativeGuid: velGuid is null");
    }
    velGuid->value[0] = mgdVelGuid->value0;
    velGuid->value[1] = mgdVelGuid->value1;
    velGuid->value[2] = mgdVelGuid->value2;
    velGuid->value[3] = mgdVelGuid->value3;
}

void ConvertToManagedGuid(const Orlex::VelGuid* velGuid, ManagedVelGuid* mgdVelGuid) {
    if (velGuid == nullptr) {
        throw std::invalid_argument("ConvertToManagedGuid: velGuid is null");
    }
    if (mgdVelGuid == nullptr) {
        throw std::invalid_argument("ConvertToManagedGuid: mgdVelGuid is null");
    }
    mgdVelGuid->value0 = velGuid->value[0];
    mgdVelGuid->value1 = velGuid->value[1];
    mgdVelGuid->value2 = velGuid->value[2];
    mgdVelGuid->value3 = velGuid->value[3];
}

}  // namespace detail

namespace {

ManagedVelGuid ToManaged(const Orlex::VelGuid& guid) {
    ManagedVelGuid out;
    detail::ConvertToManagedGuid(&guid, &out);
    return out;
}

}  // namespace

ManagedBusManager::ManagedBusManager() : m_pBusMgr(std::make_unique<Orlex::BusManager>()) {}

ManagedBusManager::~ManagedBusManager() = default;

void ManagedBusManager::Dispose() {
    m_pBusMgr.reset();
}

Orlex::BusManager& ManagedBusManager::Native(const char* operation) {
    if (!m_pBusMgr) {
        throw std::logic_error(std::string("ManagedBusManager::") + operation +
                               ": the bus manager has been disposed");
    }
    return *m_pBusMgr;
}

uint32_t ManagedBusManager::GetNumOfCameras() {
    unsigned int count = 0;
    detail::Check(Native("GetNumOfCameras").GetNumOfCameras(&count));
    return count;
}

ManagedVelGuid ManagedBusManager::GetCameraFromIndex(uint32_t index) {
    Orlex::VelGuid guid{};
    detail::Check(Native("GetCameraFromIndex").GetCameraFromIndex(index, &guid));
    return ToManaged(guid);
}

ManagedVelGuid ManagedBusManager::GetCameraFromSerialNumber(uint32_t serialNumber) {
    Orlex::VelGuid guid{};
    detail::Check(
        Native("GetCameraFromSerialNumber").GetCameraFromSerialNumber(serialNumber, &guid));
    return ToManaged(guid);
}

uint32_t ManagedBusManager::GetCameraSerialNumberFromIndex(uint32_t index) {
    unsigned int serial = 0;
    detail::Check(
        Native("GetCameraSerialNumberFromIndex").GetCameraSerialNumberFromIndex(index, &serial));
    return serial;
}

uint32_t ManagedBusManager::GetNumOfDevices() {
    unsigned int count = 0;
    detail::Check(Native("GetNumOfDevices").GetNumOfDevices(&count));
    return count;
}

ManagedVelGuid ManagedBusManager::GetDeviceFromIndex(uint32_t index) {
    Orlex::VelGuid guid{};
    detail::Check(Native("GetDeviceFromIndex").GetDeviceFromIndex(index, &guid));
    return ToManaged(guid);
}

}  // namespace OrlexManaged
