// The address value types and their conversions to and from the native address fields.

#include <gtest/gtest.h>

#include <OrlexManaged/IPAddress.h>
#include <OrlexManaged/OrxException.h>
#include <OrlexManaged/PhysicalAddress.h>

#include <cstring>
#include <stdexcept>

#include "records/src/Translate.h"

namespace {

using OrlexManaged::IPAddress;
using OrlexManaged::PhysicalAddress;
using OrlexManaged::Translate;
using Bytes = std::vector<uint8_t>;

// Checks that IPAddress and PhysicalAddress parse, print and compare by their bytes, and that
// Translate carries them to and from the fixed octet arrays of the native records. Bytes stay in
// network order throughout. On the way to native, an address that is too long gives its leading
// bytes, while an absent or short one throws before anything is written. On the way back, the
// address object already held is replaced.
TEST(IPAddressTest, DottedFormAndNetworkOrderBytes) {
    const IPAddress address = IPAddress::Parse("192.168.1.10");
    EXPECT_TRUE(address.IsIPv4());
    EXPECT_EQ(address.GetAddressBytes(), (Bytes{0xC0, 0xA8, 0x01, 0x0A}));
    EXPECT_EQ(IPAddress({0xC0, 0xA8, 0x01, 0x0A}), address);
    EXPECT_EQ(address.ToString(), "192.168.1.10");
    EXPECT_EQ(IPAddress().ToString(), "0.0.0.0");
}

TEST(IPAddressTest, ColonFormIsSixteenBytes) {
    const IPAddress address = IPAddress::Parse("fe80::1:2");
    EXPECT_TRUE(address.IsIPv6());
    Bytes expected(16, 0);
    expected[0] = 0xFE;
    expected[1] = 0x80;
    // Each group fills two bytes, high byte first. The :: stands for groups 1 to 5, so the 1 is
    // group 6 (bytes 12 and 13) and the 2 is group 7 (bytes 14 and 15).
    expected[13] = 1;
    expected[15] = 2;
    EXPECT_EQ(address.GetAddressBytes(), expected);
    EXPECT_EQ(address.ToString(), "fe80::1:2");
    EXPECT_EQ(IPAddress(std::span<const uint8_t>(expected)), address);
}

TEST(IPAddressTest, RejectsOtherLengthsAndBadTexts) {
    const Bytes three = {1, 2, 3};
    EXPECT_THROW(IPAddress(std::span<const uint8_t>(three)), std::invalid_argument);
    // The temporary vector lives until the end of the full expression, so the span stays valid
    // during the constructor call.
    EXPECT_THROW(IPAddress(std::span<const uint8_t>(Bytes(5))), std::invalid_argument);
    // Covers too few and too many parts, an octet above 255, a trailing space, non-digits, and an
    // overlong text that must not be cut down to something valid.
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "::g", "a.b.c.d",
                             "0000000000000000000000000000000000000000000000000000001.2.3.4"}) {
        SCOPED_TRACE(text);
        // Starts from a recognisable address, so a failed parse that wrote even part of its result
        // would show.
        IPAddress address({9, 9, 9, 9});
        EXPECT_FALSE(IPAddress::TryParse(text, address));
        EXPECT_EQ(address, IPAddress({9, 9, 9, 9}));  // left alone
        EXPECT_THROW(IPAddress::Parse(text), std::invalid_argument);
    }
    // Texts with an embedded NUL are not cut short at it.
    IPAddress parsed;
    EXPECT_FALSE(IPAddress::TryParse(std::string_view("1.2.3.4\0junk", 12), parsed));
}

TEST(PhysicalAddressTest, ParsesAndPrints) {
    const Bytes bytes = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
    // Colons, hyphens or no separator at all, in either letter case, give the same six bytes.
    for (const char* text : {"00:11:22:aa:bb:cc", "00-11-22-AA-BB-CC", "001122aAbBcC"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PhysicalAddress::Parse(text).GetAddressBytes(), bytes);
    }
    EXPECT_EQ(PhysicalAddress(std::span<const uint8_t>(bytes)).ToString(), "00:11:22:aa:bb:cc");
    // Unlike an IP address, an empty text is valid here and gives an address of no bytes.
    EXPECT_TRUE(PhysicalAddress::Parse("").GetAddressBytes().empty());
    EXPECT_EQ(PhysicalAddress().ToString(), "");
    // In order: half a byte, a short last group, mixed separators, a non-hex digit, an empty group
    // and a trailing separator.
    for (const char* text : {"0", "00:11:2", "00:11-22", "0g:11", "00::11", "00:11:"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(PhysicalAddress::Parse(text), std::invalid_argument);
    }
}

TEST(AddressConversionTest, NativeBytesToAddressesAndBack) {
    Orlex::IPAddress nativeIp;
    std::memcpy(nativeIp.octets, "\xC0\xA8\x01\x0A", 4);
    // Holds another address beforehand, so the check below proves that it was overwritten.
    std::optional<IPAddress> ip = IPAddress({1, 2, 3, 4});
    Translate::ToMgd(&nativeIp, ip);
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(ip->ToString(), "192.168.1.10");
    Orlex::IPAddress back;
    Translate::ToNative(ip, &back);
    EXPECT_EQ(0, std::memcmp(back.octets, "\xC0\xA8\x01\x0A", 4));

    Orlex::MACAddress nativeMac;
    std::memcpy(nativeMac.octets, "\x00\x11\x22\x33\x44\x55", 6);
    PhysicalAddress mac;
    Translate::ToMgd(&nativeMac, mac);
    EXPECT_EQ(mac.GetAddressBytes(), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    Orlex::MACAddress macBack;
    Translate::ToNative(mac, &macBack);
    EXPECT_EQ(0, std::memcmp(macBack.octets, "\x00\x11\x22\x33\x44\x55", 6));
}

TEST(AddressConversionTest, IPv6IntoIPv4FieldWritesItsFirstFourBytes) {
    Orlex::IPAddress native;
    // The leading groups 2001 and 0db8 give the bytes 20 01 0D B8; the other twelve are dropped
    // without an error.
    Translate::ToNative(IPAddress::Parse("2001:db8::1"), &native);
    EXPECT_EQ(0, std::memcmp(native.octets, "\x20\x01\x0d\xb8", 4));
}

TEST(AddressConversionTest, LongerMacWritesItsFirstSixBytes) {
    Orlex::MACAddress native;
    Translate::ToNative(PhysicalAddress({1, 2, 3, 4, 5, 6, 7, 8}), &native);
    EXPECT_EQ(0, std::memcmp(native.octets, "\x01\x02\x03\x04\x05\x06", 6));
}

// Absent and too short addresses fail with the standard argument or range error, and write
// nothing: each native field keeps its previous bytes.
TEST(AddressConversionTest, AbsentOrShortAddressFailsBeforeWriting) {
    // The arrays on both sides of the address fields catch writes that run outside them.
    struct Guarded {
        uint8_t before[4];
        Orlex::MACAddress mac;
        Orlex::IPAddress ip;
        uint8_t after[4];
    };
    Guarded g;
    // Runs after construction, because the constructors of the native types would otherwise
    // replace the pattern. The cast to void* tells the compiler that overwriting class objects is
    // intended.
    std::memset(static_cast<void*>(&g), 0xA5, sizeof g);
    const Bytes untouched(sizeof g, 0xA5);
    auto bytes = [&] {
        Bytes b(sizeof g);
        std::memcpy(b.data(), &g, sizeof g);
        return b;
    };

    EXPECT_THROW(Translate::ToNative(std::optional<PhysicalAddress>(), &g.mac),
                 std::invalid_argument);
    EXPECT_THROW(Translate::ToNative(std::optional<IPAddress>(), &g.ip), std::invalid_argument);
    // Lengths 0, 1 and 5, the last being one byte short of the six that are needed.
    for (const PhysicalAddress& shortMac :
         {PhysicalAddress(), PhysicalAddress({1}), PhysicalAddress({1, 2, 3, 4, 5})}) {
        EXPECT_THROW(Translate::ToNative(shortMac, &g.mac), std::out_of_range);
        // The optional overload must report a short address as the plain one does; only an empty
        // optional gives invalid_argument.
        EXPECT_THROW(Translate::ToNative(std::optional(shortMac), &g.mac), std::out_of_range);
    }
    EXPECT_EQ(bytes(), untouched);

    // Never the native-failure exception.
    try {
        // Handlers are tried in order, so the OrxException one stands first to catch that type
        // before the range error is considered.
        Translate::ToNative(PhysicalAddress({1, 2}), &g.mac);
        FAIL() << "no exception";
    } catch (const OrlexManaged::OrxException&) {
        FAIL() << "OrxException";
    } catch (const std::out_of_range& e) {
        // The message has to state the length that was given.
        EXPECT_NE(std::string(e.what()).find("2 bytes"), std::string::npos) << e.what();
    }
}

// The native-to-public conversions replace the address object.
TEST(AddressConversionTest, ToMgdReplacesTheHeldAddress) {
    Orlex::MACAddress native;  // six zero bytes
    // Two bytes before and six after: the old length must not limit the result.
    std::optional<PhysicalAddress> mac = PhysicalAddress({9, 9});
    Translate::ToMgd(&native, mac);
    EXPECT_EQ(mac->GetAddressBytes(), Bytes(6, 0));
    Orlex::IPAddress nativeIp;
    // Holds an IPv6 address, so the result must change family as well as value.
    IPAddress ip = IPAddress::Parse("::1");
    Translate::ToMgd(&nativeIp, ip);
    EXPECT_EQ(ip.ToString(), "0.0.0.0");
}

}  // namespace
