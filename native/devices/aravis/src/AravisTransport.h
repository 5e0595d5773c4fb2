#pragma once

// GigE Vision and USB3 Vision cameras through Aravis. Built when pkg-config finds aravis-0.8;
// registered only when switched on (EnableTransports, ORLEX_TRANSPORTS), since Aravis's
// discovery broadcasts on every network interface.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <Orlex/Transport.h>

typedef struct _ArvCamera ArvCamera;
typedef struct _ArvStream ArvStream;

namespace Orlex::aravis {

// The serial number a device's serial text maps to: the number itself when the text is a
// decimal number below 2^32 without leading zeros, otherwise the FNV-1a 32-bit hash of the text.
uint32_t SerialNumberOf(std::string_view serial);

// Counters of a session's stream, over the session's life.
struct StreamStats {
    uint64_t completed = 0;       // frames received whole
    uint64_t failures = 0;        // frames that came incomplete (missing packets, time-out)
    uint64_t underruns = 0;       // frames the device sent while no buffer was free
    uint64_t resendRequests = 0;  // packets asked for again
    uint64_t resent = 0;          // packets received again after a resend request
    uint64_t missing = 0;         // packets that never came
    uint64_t missingFrames = 0;   // frames of which nothing came

    StreamStats& operator+=(const StreamStats& o) {
        completed += o.completed;
        failures += o.failures;
        underruns += o.underruns;
        resendRequests += o.resendRequests;
        resent += o.resent;
        missing += o.missing;
        missingFrames += o.missingFrames;
        return *this;
    }
};

class AravisTransport;

// What a session shares with Aravis's signal handlers, which may outlive it for the length of
// one call on Aravis's own thread.
struct LinkState {
    std::mutex mutex;
    bool lost = false;
    Error reason;  // why the device is gone
    std::weak_ptr<AravisTransport> transport;
    std::string deviceId;
    uint32_t serialNumber = 0;
};

class AravisTransport final : public Transport,
                              public std::enable_shared_from_this<AravisTransport> {
  public:
    static std::shared_ptr<AravisTransport> Instance();

    std::string_view Name() const override { return "aravis"; }
    Error EnumerateDevices(std::vector<DeviceDescription>* devices) override;
    Error OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) override;
    Error CheckDriver(const DeviceDescription& device) override;
    Error GetDriverDeviceName(const DeviceDescription& device, std::string* name) override;
    Error Rescan() override;
    // One bus node per interface kind that holds cameras (GigE, then USB 3), its cameras below.
    Error AppendTopology(TopologyNode* computer) override;
    // Broadcasts GVCP FORCEIP_CMD for the GigE camera with MAC `mac` out of the interfaces that
    // reach it and waits for its acknowledge (Timeout without one). NotFound when Aravis's last
    // discovery found no such camera.
    Error ForceIPAddress(const std::array<uint8_t, 6>& mac, const std::array<uint8_t, 4>& ip,
                         const std::array<uint8_t, 4>& mask,
                         const std::array<uint8_t, 4>& gateway) override;
    // Forgets what earlier enumerations found: the transport was switched off or on.
    void Forget();

    // A session's device left (its control or its stream was lost): it is announced as
    // removed now, and as arrived again when a later enumeration finds it.
    void DeviceLost(const std::string& deviceId, uint32_t serialNumber);

  private:
    struct Known {
        DeviceDescription description;
        std::string deviceId;
        std::string serial;  // the device's serial text
    };
    // The serial text Aravis reported for `device`; empty when it is not known here.
    std::string SerialTextOf(const DeviceDescription& device);
    // Asks Aravis for the devices present (a discovery round of about a second), unless the
    // last round is younger than kFresh and `force` is false.
    Error UpdateLocked(bool force);

    std::mutex m_mutex;
    bool m_listed = false;  // an enumeration ran: later ones announce arrivals and removals
    std::chrono::steady_clock::time_point m_updated;  // the last discovery round
    std::map<std::string, Known> m_devices;           // by Aravis device id
};

}  // namespace Orlex::aravis
