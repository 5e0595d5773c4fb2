/*
 * Parses, stores and prints IP and hardware addresses. In both classes Parse wraps TryParse and
 * turns its false into an exception, and TryParse assigns the result as its last step, so a failed
 * parse leaves the caller's object as it was. IP text goes through the C library's inet_pton and
 * inet_ntop; hardware addresses are handled digit by digit here. The text from ToString parses
 * back to an equal address.
 */
#include <arpa/inet.h>

#include <OrlexManaged/IPAddress.h>
#include <OrlexManaged/PhysicalAddress.h>

#include <cstring>
#include <optional>
#include <stdexcept>

namespace OrlexManaged {

// ---------------------------------------------------------------------------------------------
// IPAddress

IPAddress::IPAddress() = default;

IPAddress::IPAddress(std::span<const uint8_t> address) {
    // Checking before the copy keeps it inside the 16-byte m_bytes and keeps m_length at 4 or 16,
    // which IsIPv4() and ToString() rely on to pick the family.
    if (address.size() != kIPv4Length && address.size() != kIPv6Length) {
        throw std::invalid_argument("IPAddress: address has " + std::to_string(address.size()) +
                                    " bytes; an IPv4 address has 4, an IPv6 address 16");
    }
    std::copy(address.begin(), address.end(), m_bytes);
    m_length = address.size();
}

IPAddress::IPAddress(std::initializer_list<uint8_t> address)
    : IPAddress(std::span<const uint8_t>(address.begin(), address.size())) {}

bool IPAddress::TryParse(std::string_view text, IPAddress& address) {
    // inet_pton needs a NUL-terminated copy; anything longer than the longest IPv6 form fails.
    char buffer[INET6_ADDRSTRLEN] = {};
    // inet_pton would stop at an embedded NUL and accept the part before it, so such text is
    // refused first. The >= reserves the last byte for the terminator.
    if (text.size() >= sizeof(buffer) || text.find('\0') != std::string_view::npos) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    uint8_t bytes[kIPv6Length];
    // inet_pton returns 1 on success alone, so bad text falls through to the IPv6 attempt. The
    // IPv4 form needs all four decimal parts; "192.168.1" fails both attempts.
    if (inet_pton(AF_INET, buffer, bytes) == 1) {
        address = IPAddress(std::span<const uint8_t>(bytes, kIPv4Length));
        return true;
    }
    if (inet_pton(AF_INET6, buffer, bytes) == 1) {
        address = IPAddress(std::span<const uint8_t>(bytes, kIPv6Length));
        return true;
    }
    return false;
}

IPAddress IPAddress::Parse(std::string_view text) {
    IPAddress address;
    if (!TryParse(text, address)) {
        throw std::invalid_argument("IPAddress::Parse: \"" + std::string(text) +
                                    "\" is not an IPv4 or IPv6 address");
    }
    return address;
}

std::vector<uint8_t> IPAddress::GetAddressBytes() const {
    return std::vector<uint8_t>(m_bytes, m_bytes + m_length);
}

std::string IPAddress::ToString() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    // The buffer holds the longest IPv6 form with its NUL, so the call cannot run out of room.
    inet_ntop(IsIPv4() ? AF_INET : AF_INET6, m_bytes, buffer, sizeof(buffer));
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// PhysicalAddress

PhysicalAddress::PhysicalAddress(std::span<const uint8_t> address)
    : m_bytes(address.begin(), address.end()) {}

PhysicalAddress::PhysicalAddress(std::initializer_list<uint8_t> address) : m_bytes(address) {}

namespace {

// Returns an empty optional for a non-digit, because 0 is a valid digit value. 'b' gives 1 + 10 =
// 11.
std::optional<uint8_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

bool PhysicalAddress::TryParse(std::string_view text, PhysicalAddress& address) {
    // One separator kind throughout: none, ':' or '-'.
    const char separator = text.size() > 2 && (text[2] == ':' || text[2] == '-') ? text[2] : 0;
    std::vector<uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        // A separator is due before each byte except the first. In "00:11" the loop meets ':' at
        // index 2 and reads the next byte from index 3; "00:11-22" fails at the '-'.
        if (!bytes.empty() && separator != 0) {
            if (text[i] != separator) {
                return false;
            }
            ++i;
        }
        // Keeps text[i + 1] in range, and rejects an odd digit as in "001" and a trailing
        // separator as in "00:".
        if (i + 2 > text.size()) {
            return false;
        }
        const auto high = HexDigit(text[i]);
        const auto low = HexDigit(text[i + 1]);
        if (!high || !low) {
            return false;
        }
        // The first digit is the high half: "ab" gives 10 << 4 | 11 = 171.
        bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
        i += 2;
    }
    address.m_bytes = std::move(bytes);
    return true;
}

PhysicalAddress PhysicalAddress::Parse(std::string_view text) {
    PhysicalAddress address;
    if (!TryParse(text, address)) {
        throw std::invalid_argument("PhysicalAddress::Parse: \"" + std::string(text) +
                                    "\" is not a hardware address");
    }
    return address;
}

std::string PhysicalAddress::ToString() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : m_bytes) {
        if (!text.empty()) {
            text += ':';
        }
        // Both halves are written even when the high one is zero, so 5 becomes "05", the two
        // digits TryParse requires.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

}  // namespace OrlexManaged
