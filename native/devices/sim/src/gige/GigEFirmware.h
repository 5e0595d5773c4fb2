#pragma once

// The GigE Vision side of a simulated GigE camera: its bootstrap registers (layout in
// native/camera/src/gige/Bootstrap.h) and the device description file in its memory. Not
// thread-safe: the device's mutex guards it.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <Orlex/Error.h>
#include <Orlex/Simulation.h>
#include <Orlex/Transport.h>

#include "native/devices/sim/src/gige/Gvsp.h"

namespace Orlex::sim::gige {

class GigEFirmware {
  public:
    // `zipped`: the description file is a zip archive holding the XML, deflated.
    GigEFirmware(const DeviceDescription& description, bool zipped);

    // Whether `address` is the bootstrap block or the description file's memory.
    static bool Handles(uint32_t address);
    // The quadlet at `address` (a multiple of 4) as control channel `channel` reads it: the
    // control channel privilege register shows a channel its own privilege.
    uint32_t Read(uint32_t address, uint64_t channel) const;
    // Refuses writes to read-only registers and to the description file, and every write while
    // another application holds control. `clockNs` is the camera's clock now.
    Error Write(uint32_t address, uint32_t value, uint64_t channel, uint64_t clockNs);

    // Control channel privilege. Every access through a channel of this application is
    // traffic: the camera drops control once the heartbeat timeout passes without any (unless
    // the heartbeat is disabled), checked at the next access. Channels are the sessions of this
    // process; another application is the simulation's.
    // Returns true when the heartbeat lapsed now: the camera then also closes its stream
    // channel (SCP0 reads 0) and stops streaming, as a device does when it loses its controller.
    bool Traffic(uint64_t channel, uint64_t clockNs);
    // A channel goes (its session closes): it holds control no more.
    void Release(uint64_t channel);
    // Another application asks for control (true) or lets it go; false when it is refused
    // because this application holds control.
    bool SetControlledElsewhere(bool controlled, uint64_t clockNs);
    bool ControlledElsewhere() const { return m_elsewhere; }
    // The camera drops control at the next access, as if the heartbeat timeout had passed.
    void ExpireHeartbeat() { m_expired = true; }

    // The largest IP packet the path to the host carries; a test packet larger than it arrives
    // only when it may be fragmented.
    void SetPathMtu(uint32_t mtu) { m_pathMtu = mtu; }
    // What the path does to stream packets, and what the stream channel sent.
    void SetPacketFaults(const Simulation::GigEPacketFaults& faults) { m_faults = faults; }
    Simulation::GigEPacketCounters& PacketCounters() { return m_packetCounters; }
    // Stream channel 0 as the next block goes out: SCPS0, SCPD0, the path.
    GvspTransmitter::Link StreamLink() const;
    // The binning the frames have: sites averaged across and down (1: none).
    uint32_t BinningH() const { return m_binH; }
    uint32_t BinningV() const { return m_binV; }

    // The last test packet's size if it arrived, 0 if it was lost; forgotten once taken.
    uint32_t TakeTestPacket() {
        const uint32_t bytes = m_testPacket;
        m_testPacket = 0;
        return bytes;
    }

    // The current address, mask and gateway (FORCEIP).
    void SetAddress(const std::array<uint8_t, 4>& ip, const std::array<uint8_t, 4>& mask,
                    const std::array<uint8_t, 4>& gateway);

    const std::string& Description() const { return m_xml; }
    // The first URL's text, "Local:<file>;<address>;<length>" with hex address and length.
    std::string FirstUrl() const;

  private:
    void Put(uint32_t address, uint32_t value);
    void PutText(uint32_t address, uint32_t size, const std::string& text);

    std::array<uint8_t, 0x1000> m_bootstrap{};  // wire order
    std::string m_xml;  // the description file's bytes: the XML, or a zip of it
    bool m_zipped = false;
    uint64_t m_timestampZero = 0;  // clock value at the last timestamp reset
    std::set<uint64_t> m_holders;  // this application's channels that took control
    bool m_elsewhere = false;      // another application holds control
    uint64_t m_lastTraffic = 0;    // clock value of the holders' last access
    bool m_expired = false;
    uint32_t m_pathMtu = 1500;  // Ethernet without jumbo frames
    uint32_t m_testPacket = 0;
    Simulation::GigEPacketFaults m_faults;
    Simulation::GigEPacketCounters m_packetCounters;
    uint32_t m_binH = 1, m_binV = 1;
};

// The device description file of a camera: a small GenICam XML naming its features and the
// registers behind them.
std::string DescriptionXml(const DeviceDescription& description);
// A zip archive of one file `name` holding `data`, deflated.
std::string ZipOf(const std::string& name, const std::string& data);

}  // namespace Orlex::sim::gige
