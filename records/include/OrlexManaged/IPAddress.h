#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <OrlexManaged/Export.h>

namespace OrlexManaged {

// An IPv4 or IPv6 address, held as its bytes in network order: 4 bytes for IPv4 (192.168.1.10
// is C0 A8 01 0A), 16 for IPv6.
class ORLEX_MANAGED_API IPAddress {
  public:
    static constexpr std::size_t kIPv4Length = 4;
    static constexpr std::size_t kIPv6Length = 16;

    // 0.0.0.0.
    IPAddress();
    // From 4 (IPv4) or 16 (IPv6) bytes in network order; any other length throws
    // std::invalid_argument naming the length.
    explicit IPAddress(std::span<const uint8_t> address);
    IPAddress(std::initializer_list<uint8_t> address);

    // The dotted IPv4 form ("192.168.1.10") or the colon IPv6 form ("fe80::1"); anything else
    // throws std::invalid_argument naming the text.
    static IPAddress Parse(std::string_view text);
    // As Parse, but returns false (leaving `address` alone) instead of throwing.
    static bool TryParse(std::string_view text, IPAddress& address);

    // The address's bytes in network order: 4 for IPv4, 16 for IPv6.
    std::vector<uint8_t> GetAddressBytes() const;
    bool IsIPv4() const { return m_length == kIPv4Length; }
    bool IsIPv6() const { return m_length == kIPv6Length; }
    // Dotted form for IPv4, the shortest colon form for IPv6.
    std::string ToString() const;

    friend bool operator==(const IPAddress& left, const IPAddress& right) {
        return left.m_length == right.m_length &&
               std::equal(left.m_bytes, left.m_bytes + left.m_length, right.m_bytes);
    }
    friend bool operator!=(const IPAddress& left, const IPAddress& right) {
        return !(left == right);
    }

  private:
    uint8_t m_bytes[kIPv6Length] = {};
    std::size_t m_length = kIPv4Length;
};

}  // namespace OrlexManaged
