#pragma once

// The GigE Vision 2.0 bootstrap register layout of our GigE cameras, shared by the camera (the
// driver side) and the simulated device. Addresses are GVCP addresses; registers are big-endian
// quadlets on the wire and read here as numbers. Bits are numbered as the standard numbers them:
// bit 0 is the most significant bit.

#include <cstdint>

namespace Orlex::gige {

constexpr uint32_t VERSION = 0x0000;
constexpr uint32_t DEVICE_MODE = 0x0004;
constexpr uint32_t MAC_HIGH = 0x0008;  // low 16 bits: the upper two bytes of the MAC
constexpr uint32_t MAC_LOW = 0x000C;
constexpr uint32_t NETIF_CAPABILITY = 0x0010;
constexpr uint32_t NETIF_CONFIG = 0x0014;
constexpr uint32_t CURRENT_IP = 0x0024;
constexpr uint32_t CURRENT_MASK = 0x0034;
constexpr uint32_t CURRENT_GATEWAY = 0x0044;
constexpr uint32_t MANUFACTURER_NAME = 0x0048;  // 32 bytes
constexpr uint32_t MODEL_NAME = 0x0068;         // 32 bytes
constexpr uint32_t DEVICE_VERSION = 0x0088;     // 32 bytes
constexpr uint32_t MANUFACTURER_INFO = 0x00A8;  // 48 bytes
constexpr uint32_t SERIAL_NUMBER = 0x00D8;      // 16 bytes
constexpr uint32_t USER_NAME = 0x00E8;          // 16 bytes
constexpr uint32_t FIRST_URL = 0x0200;          // 512 bytes
constexpr uint32_t SECOND_URL = 0x0400;         // 512 bytes
constexpr uint32_t NUM_NETIF = 0x0600;
constexpr uint32_t PERSISTENT_IP = 0x064C;
constexpr uint32_t PERSISTENT_MASK = 0x065C;
constexpr uint32_t PERSISTENT_GATEWAY = 0x066C;
constexpr uint32_t LINK_SPEED = 0x0670;
constexpr uint32_t NUM_MESSAGE_CHANNELS = 0x0900;
constexpr uint32_t NUM_STREAM_CHANNELS = 0x0904;
constexpr uint32_t GVSP_CAPABILITY = 0x092C;
constexpr uint32_t GVCP_CAPABILITY = 0x0934;
constexpr uint32_t HEARTBEAT_TIMEOUT = 0x0938;  // milliseconds
constexpr uint32_t TIMESTAMP_FREQ_HIGH = 0x093C;
constexpr uint32_t TIMESTAMP_FREQ_LOW = 0x0940;
constexpr uint32_t TIMESTAMP_CONTROL = 0x0944;
constexpr uint32_t TIMESTAMP_VALUE_HIGH = 0x0948;
constexpr uint32_t TIMESTAMP_VALUE_LOW = 0x094C;
constexpr uint32_t GVCP_CONFIG = 0x0954;
constexpr uint32_t CCP = 0x0A00;  // control channel privilege
constexpr uint32_t MCP = 0x0B00;  // message channel port
constexpr uint32_t MCDA = 0x0B10;

// Stream channel n's registers.
constexpr uint32_t SCP(uint32_t n) {
    return 0x0D00 + 0x40 * n;
}
constexpr uint32_t SCPS(uint32_t n) {
    return 0x0D04 + 0x40 * n;
}
constexpr uint32_t SCPD(uint32_t n) {
    return 0x0D08 + 0x40 * n;
}
constexpr uint32_t SCDA(uint32_t n) {
    return 0x0D18 + 0x40 * n;
}
constexpr uint32_t SCSP(uint32_t n) {
    return 0x0D1C + 0x40 * n;
}
constexpr uint32_t SCC(uint32_t n) {
    return 0x0D20 + 0x40 * n;
}
constexpr uint32_t SCCFG(uint32_t n) {
    return 0x0D24 + 0x40 * n;
}

// The bootstrap registers end here; the device's own memory follows.
constexpr uint32_t kBootstrapEnd = 0x1000;

constexpr uint32_t Bit(uint32_t n) {
    return 1u << (31 - n);
}

// Bits of the registers above.
constexpr uint32_t kModeBigEndian = Bit(0);
constexpr uint32_t kModeCharsetUtf8 = 1;  // bits 24-31
constexpr uint32_t kNetifLla = Bit(29), kNetifDhcp = Bit(30), kNetifPersistent = Bit(31);
constexpr uint32_t kGvcpCapUserName = Bit(0), kGvcpCapSerial = Bit(1),
                   kGvcpCapHeartbeatDisable = Bit(2), kGvcpCapLinkSpeed = Bit(3),
                   kGvcpCapPacketResend = Bit(30), kGvcpCapWriteMem = Bit(31);
constexpr uint32_t kGvspCapScsp = Bit(0);
constexpr uint32_t kTimestampLatch = Bit(30), kTimestampReset = Bit(31);
constexpr uint32_t kHeartbeatDisable = Bit(31);  // GVCP_CONFIG
constexpr uint32_t kCcpExclusive = Bit(31), kCcpControl = Bit(30);
constexpr uint32_t kScpsFireTest = Bit(0), kScpsDoNotFragment = Bit(1), kScpsSizeMask = 0xFFFF;

// Our cameras: where the IIDC-style command and status registers sit in the GVCP address
// space, where the device description file lives, the stream packet sizes they take (counting
// the IP, UDP and GVSP headers) and their clock (1 GHz: one tick is a nanosecond).
constexpr uint32_t kIidcBase = 0xF0F00000;
constexpr uint32_t kDescriptionAddress = 0x00010000;
constexpr uint32_t kMinPacketSize = 576;
constexpr uint32_t kMaxPacketSize = 9000;
constexpr uint32_t kDefaultPacketSize = 1500;
constexpr uint32_t kMinHeartbeatTimeout = 500;
constexpr uint32_t kMaxHeartbeatTimeout = 600000;
constexpr uint32_t kDefaultHeartbeatTimeout = 3000;
constexpr uint64_t kTimestampFrequency = 1000000000;
constexpr uint32_t kMaxPacketDelay = 1000000;  // ticks

// Our cameras' binning registers, in the device's own GVCP space: sites averaged horizontally
// and vertically, 1 to kMaxBinning each.
constexpr uint32_t BINNING_HORIZONTAL = 0xA000;
constexpr uint32_t BINNING_VERTICAL = 0xA004;
constexpr uint32_t kMaxBinning = 4;

// The 1394-style addresses the camera's controls use (0xFFFF xxxx xxxx) reach GVCP address
// xxxx xxxx on a GigE camera, so that the command base 0xFFFF F0F0 0000 is kIidcBase.
constexpr uint64_t kCsrWindow = 0xFFFF00000000ull;

}  // namespace Orlex::gige
