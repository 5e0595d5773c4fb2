/*
 * Supplies the default behaviour of sessions, frame sinks and transports, and keeps the
 * process-wide list of transports through which devices are found. The defaults either succeed
 * without doing anything or report that the device lacks the feature, so an implementation
 * overrides just what it has. The list is built on first use, with the simulated bus first and
 * then the transports named in ORLEX_TRANSPORTS; EnableTransports, Register and Unregister change
 * it later. One mutex guards it, and lookups enumerate devices on a copy with that mutex released.
 */
#include <Orlex/Transport.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "native/devices/sim/src/SimulatedBus.h"
#ifdef ORLEX_HAVE_ARAVIS
#include "native/devices/aravis/src/AravisTransport.h"
#endif

namespace Orlex {

Session::~Session() = default;

bool Session::HasEvent(std::string_view) const {
    return false;
}

Error Session::EnableEventNotification(const char*) {
    return {};
}

Error Session::TakeTestPacket(uint32_t*) {
    return ORLEX_ERROR(ErrorType::NotSupported, "the device has no GigE stream channel");
}

Error Session::SetPacketResend(const GigEConfig&) {
    return ORLEX_ERROR(ErrorType::NotSupported, "the device has no packetised stream");
}

Error Session::GetPacketCounters(PacketCounters*) {
    return ORLEX_ERROR(ErrorType::NotSupported, "the device has no packetised stream");
}

detail::ControlModel* Session::FeatureControls() {
    return nullptr;
}

bool Session::LendsFrames() const {
    return false;
}

FrameSink::~FrameSink() = default;

// Default for a sink that does not work on lent memory: the frame is copied into a buffer of the
// sink's own. When BeginFrame returns null there is no buffer, and the frame is dropped.
void FrameSink::LendFrame(uint8_t* data, uint32_t size, const FrameInfo& info,
                          FrameRelease release) {
    if (uint8_t* out = BeginFrame(info.blockId); out != nullptr) {
        std::memcpy(out, data, size);
        EndFrame(out, info);
    }
    // Runs whether or not the frame was copied, so the lender gets its memory back either way. It
    // must stay after the copy, since `data` is only borrowed until here.
    release.Release();
}

uint32_t FrameSink::FrameCapacity() {
    return 0;
}

bool FrameSink::HandsFramesToCallback() {
    return false;
}
Transport::~Transport() = default;

Error Transport::CheckDriver(const DeviceDescription&) {
    return {};
}

Error Transport::GetDriverDeviceName(const DeviceDescription&, std::string* name) {
    *name = Name();
    return {};
}

Error Transport::ResetBus(const VelGuid&) {
    return ORLEX_ERROR(ErrorType::NotFound, "the transport '" + std::string(Name()) +
                                                "' has no bus that could be reset");
}

Error Transport::Rescan() {
    return {};
}

Error Transport::AppendTopology(TopologyNode*) {
    return {};
}

namespace {
Error NoSuchBus(std::string_view transport, const char* what) {
    return ORLEX_ERROR(ErrorType::NotSupported, std::string("the transport '") +
                                                    std::string(transport) + "' has no " + what);
}
}  // namespace

Error Transport::ReadPhyRegister(const VelGuid&, unsigned int, unsigned int, unsigned int,
                                 unsigned int*) {
    return NoSuchBus(Name(), "IEEE 1394 PHY registers");
}

Error Transport::WritePhyRegister(const VelGuid&, unsigned int, unsigned int, unsigned int,
                                  unsigned int) {
    return NoSuchBus(Name(), "IEEE 1394 PHY registers");
}

Error Transport::GetUsbLinkInfo(const VelGuid&, unsigned int*) {
    return NoSuchBus(Name(), "USB links");
}

Error Transport::GetUsbPortStatus(const VelGuid&, unsigned int*) {
    return NoSuchBus(Name(), "USB ports");
}

// Answers true without looking the device up; a transport whose devices can be held by someone
// else has to override it.
Error Transport::IsCameraControlable(const VelGuid&, bool* controlable) {
    *controlable = true;
    return {};
}

// NotFound is also the error type ForceIPAddressToCamera gives for a MAC that no camera has.
Error Transport::ForceIPAddress(const std::array<uint8_t, 6>&, const std::array<uint8_t, 4>&,
                                const std::array<uint8_t, 4>&, const std::array<uint8_t, 4>&) {
    return ORLEX_ERROR(ErrorType::NotFound, "the transport has no GigE cameras");
}

namespace {

// The optional transports this build has, by name.
std::shared_ptr<Transport> OptionalTransport(std::string_view name) {
#ifdef ORLEX_HAVE_ARAVIS
    if (name == "aravis") {
        return aravis::AravisTransport::Instance();
    }
#endif
    (void)name;
    return nullptr;
}

// The transports named in `list`, checked before any is switched.
Error ParseTransports(std::string_view list, std::vector<std::shared_ptr<Transport>>* on) {
    while (!list.empty()) {
        // For "sim, aravis" the first round takes "sim" and leaves " aravis". The second finds no
        // comma, takes the rest and empties `list`, which ends the loop; the blanks around a name
        // are trimmed below.
        const size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        // The simulated bus is always registered, so naming it adds nothing. Empty names, as in
        // "aravis,,sim", are skipped as well.
        if (name.empty() || name == "sim") {
            continue;
        }
        // An unknown name and a known one that this build lacks get different errors,
        // InvalidParameter here and NotSupported below.
        if (name != "aravis") {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "no transport is named '" + std::string(name) +
                                   "'; the transports are sim and aravis");
        }
        std::shared_ptr<Transport> t = OptionalTransport(name);
        if (!t) {
            return ORLEX_ERROR(ErrorType::NotSupported,
                               "the transport '" + std::string(name) +
                                   "' is not in this build (Aravis was not found when it was "
                                   "configured)");
        }
        on->push_back(std::move(t));
    }
    return {};
}

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Transport>> transports;

    Registry() {
        // Must be the first entry: Unregister recognises the simulated bus by its place at the
        // front, and because it is never removed, front() is valid there.
        transports.push_back(sim::SimulatedBus::Instance());
        if (const char* env = std::getenv("ORLEX_TRANSPORTS"); env != nullptr) {
            std::vector<std::shared_ptr<Transport>> on;
            // An error is printed and start-up goes on. Names parsed before the bad one are
            // already in `on` and are still registered below: with "aravis,foo", a build that has
            // Aravis registers it and reports foo.
            if (Error e = ParseTransports(env, &on); e != ErrorType::Ok) {
                std::fprintf(stderr, "Orlex: ORLEX_TRANSPORTS='%s': %s\n", env, e.GetDescription());
            }
            for (auto& t : on) {
                transports.push_back(std::move(t));
            }
        }
    }
};

Registry& TheRegistry() {
    // Built on the first call, once even when several threads arrive together. The constructor
    // must not reach TheRegistry again, as it would re-enter its own initialisation.
    static Registry registry;
    return registry;
}

}  // namespace

// `list` is the whole set of optional transports wanted, not an addition: one that it leaves out
// is switched off, so "sim" alone turns Aravis off. Transports added through Register under other
// names are not touched.
Error EnableTransports(std::string_view list) {
    std::vector<std::shared_ptr<Transport>> on;
    // Parsed before the lock is taken and before anything changes, so a bad list leaves the
    // registry as it was.
    if (Error e = ParseTransports(list, &on); e != ErrorType::Ok) {
        return e;
    }
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const char* name : {"aravis"}) {
        std::shared_ptr<Transport> t = OptionalTransport(name);
        if (!t) {
            continue;
        }
        const bool wanted = std::find(on.begin(), on.end(), t) != on.end();
        const auto at = std::find(r.transports.begin(), r.transports.end(), t);
        // Already in the wanted state, on or off. Skipping here also keeps what the transport has
        // found so far, because Forget is not reached.
        if (wanted == (at != r.transports.end())) {
            continue;
        }
        // What it found before being switched off or on is not announced as a change.
#ifdef ORLEX_HAVE_ARAVIS
        if (name == std::string_view("aravis")) {
            // Runs with the registry's mutex held. The mutex is not recursive, so Forget must not
            // call back into the registry.
            aravis::AravisTransport::Instance()->Forget();
        }
#endif
        if (wanted) {
            r.transports.push_back(t);
        } else {
            // `at` is still valid, since the list has not changed since the search; it is not
            // end() here, because an unwanted transport gets this far only when it is registered.
            r.transports.erase(at);
        }
    }
    return {};
}

// A null pointer is ignored, and so is a transport already in the list. Transports are compared by
// pointer, so two objects with the same name both get in.
void TransportRegistry::Register(std::shared_ptr<Transport> transport) {
    if (!transport) {
        return;
    }
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (std::find(r.transports.begin(), r.transports.end(), transport) == r.transports.end()) {
        r.transports.push_back(std::move(transport));
    }
}

// Drops only the registry's reference. A caller still holding a list from Transports can go on
// using the transport, so it may outlive this call.
void TransportRegistry::Unregister(const Transport* transport) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The simulated bus stays registered for the life of the process.
    if (transport == r.transports.front().get()) {
        return;
    }
    std::erase_if(r.transports, [&](const auto& t) { return t.get() == transport; });
}

std::vector<std::shared_ptr<Transport>> TransportRegistry::Transports() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The copy is made under the lock. Callers can then run slow enumerations without blocking the
    // registry, and the shared pointers keep each transport alive meanwhile.
    return r.transports;
}

// Asks the transports in registry order and stops at the first device with this identifier. A
// transport that fails to enumerate ends the search, even if a later one has the device. The
// outputs are written only on success, and `description` may be null.
Error TransportRegistry::Find(const VelGuid& guid, std::shared_ptr<Transport>* transport,
                              DeviceDescription* description) {
    for (const auto& t : Transports()) {
        std::vector<DeviceDescription> devices;
        if (Error e = t->EnumerateDevices(&devices); e != ErrorType::Ok) {
            return ORLEX_ERROR(
                ErrorType::LowLevelFailure,
                "enumerating the devices of transport '" + std::string(t->Name()) + "' failed", &e);
        }
        for (auto& d : devices) {
            if (d.guid == guid) {
                *transport = t;
                if (description != nullptr) {
                    *description = std::move(d);
                }
                return {};
            }
        }
    }
    return ORLEX_ERROR(ErrorType::NotFound, "no device has the identifier " + GuidText(guid));
}

}  // namespace Orlex
