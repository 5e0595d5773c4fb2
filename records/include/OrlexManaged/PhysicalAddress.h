#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <OrlexManaged/Export.h>

namespace OrlexManaged {

// A hardware (MAC) address: its bytes in written order, any number of them (a MAC address has
// six). The default value has no bytes.
class ORLEX_MANAGED_API PhysicalAddress {
  public:
    PhysicalAddress() = default;
    explicit PhysicalAddress(std::span<const uint8_t> address);
    PhysicalAddress(std::initializer_list<uint8_t> address);

    // Two hexadecimal digits per byte, the bytes separated by ':' or '-' or not at all
    // ("00:11:22:aa:bb:cc", "00-11-22-AA-BB-CC", "001122AABBCC"); the empty text gives an
    // address with no bytes. Anything else throws std::invalid_argument naming the text.
    static PhysicalAddress Parse(std::string_view text);
    static bool TryParse(std::string_view text, PhysicalAddress& address);

    std::vector<uint8_t> GetAddressBytes() const { return m_bytes; }
    // Colon form with lower-case digits: "00:11:22:aa:bb:cc".
    std::string ToString() const;

    friend bool operator==(const PhysicalAddress& left, const PhysicalAddress& right) = default;

  private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace OrlexManaged
