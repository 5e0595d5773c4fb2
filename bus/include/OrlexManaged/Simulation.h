/*
 * Lets code that holds public identifiers drive the simulated bus without converting them itself.
 * Each overload copies the four words into a native VelGuid, calls the function of the same name
 * and returns its result unchanged. No state is kept and no identifier is checked here, so one
 * that names no device is passed on as it stands.
 */
#pragma once

#include <cstdint>

#include <Orlex/Simulation.h>
#include <OrlexManaged/ManagedVelGuid.h>

// The simulated bus's control functions for programs written against the public identifier:
// each function of Orlex::Simulation that takes a device's identifier also takes a
// ManagedVelGuid, and two conversions move identifiers between the two forms (for a planned
// fault's device: `fault.device = Orlex::Simulation::NativeGuid(guid)`).
namespace Orlex::Simulation {

// The outer braces fill the struct and the inner ones its array, so value0 lands in value[0] and
// value3 in value[3].
inline VelGuid NativeGuid(const OrlexManaged::ManagedVelGuid& guid) {
    return VelGuid{{guid.value0, guid.value1, guid.value2, guid.value3}};
}

// The reverse of NativeGuid: converting there and back gives an identifier that compares equal to
// the first.
inline OrlexManaged::ManagedVelGuid ManagedGuid(const VelGuid& guid) {
    OrlexManaged::ManagedVelGuid managed;
    managed.value0 = guid.value[0];
    managed.value1 = guid.value[1];
    managed.value2 = guid.value[2];
    managed.value3 = guid.value[3];
    return managed;
}

// The converted argument is a VelGuid, so overload resolution picks the native function. Passing
// guid on directly would make this overload call itself without end; the same holds for the
// forwarders below.
inline bool Unplug(const OrlexManaged::ManagedVelGuid& guid) {
    return Unplug(NativeGuid(guid));
}

inline bool SetStreamPacing(const OrlexManaged::ManagedVelGuid& guid, StreamPacing pacing) {
    return SetStreamPacing(NativeGuid(guid), pacing);
}

inline uint32_t ProduceFrames(const OrlexManaged::ManagedVelGuid& guid, uint32_t count) {
    return ProduceFrames(NativeGuid(guid), count);
}

inline bool SetControlledElsewhere(const OrlexManaged::ManagedVelGuid& guid, bool controlled) {
    return SetControlledElsewhere(NativeGuid(guid), controlled);
}

inline bool SuspendPort(const OrlexManaged::ManagedVelGuid& guid, bool suspended) {
    return SuspendPort(NativeGuid(guid), suspended);
}

inline bool SetOverCurrent(const OrlexManaged::ManagedVelGuid& guid, bool overCurrent) {
    return SetOverCurrent(NativeGuid(guid), overCurrent);
}

inline bool RaiseTemperatureWarning(const OrlexManaged::ManagedVelGuid& guid) {
    return RaiseTemperatureWarning(NativeGuid(guid));
}

// The eventName pointer is handed on as given, without a copy or a null check here.
inline bool RaiseCameraEvent(const OrlexManaged::ManagedVelGuid& guid, const char* eventName,
                             uint64_t eventId) {
    return RaiseCameraEvent(NativeGuid(guid), eventName, eventId);
}

inline uint64_t CameraClockNow(const OrlexManaged::ManagedVelGuid& guid) {
    return CameraClockNow(NativeGuid(guid));
}

inline bool IsStreaming(const OrlexManaged::ManagedVelGuid& guid) {
    return IsStreaming(NativeGuid(guid));
}

inline bool SetGigEPathMtu(const OrlexManaged::ManagedVelGuid& guid, uint32_t mtu) {
    return SetGigEPathMtu(NativeGuid(guid), mtu);
}

inline bool SetGigEPacketFaults(const OrlexManaged::ManagedVelGuid& guid,
                                const GigEPacketFaults& faults) {
    return SetGigEPacketFaults(NativeGuid(guid), faults);
}

// The counters pointer goes through unchecked, and nothing is written to it here.
inline bool GetGigEPacketCounters(const OrlexManaged::ManagedVelGuid& guid,
                                  GigEPacketCounters* counters) {
    return GetGigEPacketCounters(NativeGuid(guid), counters);
}

}  // namespace Orlex::Simulation
