#pragma once

// The GigE Vision side of a simulated GigE camera: its bootstrap registers (layout in
// native/camera/src/gige/Bootstrap.h) and the device description file in its memory. Not
// thread-safe: the device's mutex guards it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <Orlex/Error.h>
#include <Orlex/Transport.h>

namespace Orlex::sim::gige {

class GigEFirmware {
  public:
    explicit GigEFirmware(const DeviceDescription& description);

    // Whether `address` is the bootstrap block or the description file's memory.
    static bool Handles(uint32_t address);
    // The quadlet at `address` (a multiple of 4).
    uint32_t Read(uint32_t address) const;
    // Refuses writes to read-only registers and to the description file. `clockNs` is the
    // camera's clock now, for the timestamp latch.
    Error Write(uint32_t address, uint32_t value, uint64_t clockNs);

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
    std::string m_xml;
    uint64_t m_timestampZero = 0;  // clock value at the last timestamp reset
};

// The device description file of a camera: a small GenICam XML naming its features and the
// registers behind them.
std::string DescriptionXml(const DeviceDescription& description);

}  // namespace Orlex::sim::gige
