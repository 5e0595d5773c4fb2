/*
 * Simulates the register side of a GigE Vision camera: it builds the GenICam description, keeps
 * the bootstrap registers as big-endian bytes, and answers quadlet reads and writes on them. The
 * constructor fills the registers directly, while later writes go through Write, which decides by
 * address what may change and in what range. Control belongs to channels, kept as a set with one
 * shared time of last traffic. Traffic drops that set when the heartbeat runs out, so it has to
 * see each message's channel and clock for control to stay alive. The stream settings are not
 * pushed anywhere: StreamLink decodes them from the registers each time it is called.
 */
#include "native/devices/sim/src/gige/GigEFirmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "native/camera/src/gige/Bootstrap.h"

namespace Orlex::sim::gige {

using namespace Orlex::gige;

namespace {

// FirstUrl announces one of these two names, chosen by m_zipped. The constructor names the entry
// inside the archive with its own literal of the same text as the first, so a rename has to change
// both places.
constexpr const char* kDescriptionFile = "Orlex_Sim.xml";
constexpr const char* kZippedFile = "Orlex_Sim.zip";

uint32_t Quad(const std::array<uint8_t, 4>& b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// Makes text fit for a double-quoted XML attribute, which is why the apostrophe is left alone. It
// works in one pass over the input, so the ampersands it writes itself are not escaped again.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The buffer needs at most 19 characters: the prefix, 16 digits and the terminator. The cast
// matches %llX on platforms where uint64_t is unsigned long.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// One integer feature over a register (a field of it when `lsb`/`msb` are not the whole
// quadlet; bits numbered from the least significant, as GenICam numbers them).
std::string IntFeature(const char* name, const char* access, uint64_t address, uint32_t lsb = 0,
                       uint32_t msb = 31) {
    // A feature is two nodes: the Integer that the Root category lists, and the register node it
    // points to by the same name with "Reg" added. The two names must stay in step or the feature
    // has no value.
    std::string x = "  <Integer Name=\"" + std::string(name) + "\">\n    <pValue>" + name +
                    "Reg</pValue>\n  </Integer>\n";
    if (lsb == 0 && msb == 31) {
        x += "  <IntReg Name=\"" + std::string(name) + "Reg\">\n    <Address>" + Hex(address) +
             "</Address>\n    <Length>4</Length>\n    <AccessMode>" + access +
             "</AccessMode>\n    <pPort>Device</pPort>\n    <Endianess>BigEndian</Endianess>\n"
             "  </IntReg>\n";
    } else {
        x += "  <MaskedIntReg Name=\"" + std::string(name) + "Reg\">\n    <Address>" +
             Hex(address) + "</Address>\n    <Length>4</Length>\n    <AccessMode>" + access +
             "</AccessMode>\n    <pPort>Device</pPort>\n    <LSB>" + std::to_string(lsb) +
             "</LSB>\n    <MSB>" + std::to_string(msb) +
             "</MSB>\n    <Endianess>BigEndian</Endianess>\n  </MaskedIntReg>\n";
    }
    return x;
}

// One node is enough here, as a StringReg can be listed as a feature itself. The length has to
// equal the size the constructor gives PutText for the same register.
std::string StringFeature(const char* name, const char* access, uint32_t address, uint32_t length) {
    return "  <StringReg Name=\"" + std::string(name) + "\">\n    <Address>" + Hex(address) +
           "</Address>\n    <Length>" + std::to_string(length) + "</Length>\n    <AccessMode>" +
           access + "</AccessMode>\n    <pPort>Device</pPort>\n  </StringReg>\n";
}

}  // namespace

// Only the names and the largest image size come from the device; the rest is fixed text. Values
// that come from the device as text pass through Escaped, since a bare ampersand in a model name
// would make the whole document malformed.
std::string DescriptionXml(const DeviceDescription& d) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    x += "<RegisterDescription ModelName=\"" + Escaped(d.modelName) + "\" VendorName=\"" +
         Escaped(d.vendorName) +
         "\" StandardNameSpace=\"GEV\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
         "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" "
         "SubMinorVersion=\"0\" ToolTip=\"Orlex simulated GigE Vision camera\" "
         "ProductGuid=\"4F524C58-0000-0000-0000-000000000001\" "
         "VersionGuid=\"4F524C58-0000-0000-0000-000000000100\" "
         "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
    x += "  <Category Name=\"Root\">\n";
    // Each name here must be the Name of a node written further down, otherwise the category
    // refers to nothing. A new feature therefore needs both an entry in this list and its node.
    for (const char* f :
         {"DeviceVendorName", "DeviceModelName", "DeviceVersion", "DeviceManufacturerInfo",
          "DeviceSerialNumber", "DeviceUserID", "Width", "Height", "GevHeartbeatTimeout",
          "GevSCPSPacketSize", "GevSCPD", "BinningHorizontal", "BinningVertical", "Brightness",
          "ExposureTime", "Gain"}) {
        x += "    <pFeature>" + std::string(f) + "</pFeature>\n";
    }
    x += "  </Category>\n";
    x += StringFeature("DeviceVendorName", "RO", MANUFACTURER_NAME, 32);
    x += StringFeature("DeviceModelName", "RO", MODEL_NAME, 32);
    x += StringFeature("DeviceVersion", "RO", DEVICE_VERSION, 32);
    x += StringFeature("DeviceManufacturerInfo", "RO", MANUFACTURER_INFO, 48);
    x += StringFeature("DeviceSerialNumber", "RO", SERIAL_NUMBER, 16);
    x += StringFeature("DeviceUserID", "RW", USER_NAME, 16);
    // Width and Height are constants in the description, with no register behind them.
    x += "  <Integer Name=\"Width\">\n    <Value>" + std::to_string(d.maxWidth) +
         "</Value>\n  </Integer>\n";
    x += "  <Integer Name=\"Height\">\n    <Value>" + std::to_string(d.maxHeight) +
         "</Value>\n  </Integer>\n";
    x += IntFeature("GevHeartbeatTimeout", "RW", HEARTBEAT_TIMEOUT);
    x += IntFeature("GevSCPSPacketSize", "RW", SCPS(0), 0, 15);
    x += IntFeature("GevSCPD", "RW", SCPD(0));
    x += IntFeature("BinningHorizontal", "RW", BINNING_HORIZONTAL);
    x += IntFeature("BinningVertical", "RW", BINNING_VERTICAL);
    // The IIDC-style feature registers, value bits 20-31.
    x += IntFeature("Brightness", "RW", kIidcBase + 0x800, 0, 11);
    x += IntFeature("ExposureTime", "RW", kIidcBase + 0x81C, 0, 11);
    x += IntFeature("Gain", "RW", kIidcBase + 0x820, 0, 11);
    // All register nodes above name "Device" as their pPort, so this node must exist under exactly
    // that name.
    x += "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return x;
}

// Builds a whole zip archive in memory with one entry: local header, packed data, central
// directory, end record. The packed bytes are made first because the local header already states
// their size and checksum.
std::string ZipOf(const std::string& name, const std::string& data) {
    // An upper bound for the packed size, so the single deflate call with Z_FINISH can complete
    // without a loop that grows the buffer. The variable is later replaced by the real size, which
    // the headers use.
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    std::vector<Bytef> packed(packedSize);
    z_stream z{};
    // Raw deflate, as zip stores it.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packedSize = z.total_out;
    deflateEnd(&z);
    // Zip wants the checksum of the unpacked data, not of the deflated bytes.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    std::string zip;
    // Zip fields are little-endian, the opposite of the registers. Writing byte by byte keeps the
    // result independent of the host: 0x0102 becomes 02 01.
    auto u16 = [&](uint32_t v) {
        zip += static_cast<char>(v & 0xff);
        zip += static_cast<char>((v >> 8) & 0xff);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    // The local and the central header share most fields in the same order, so one lambda writes
    // both. The central one has a version field in front and more fields before the name; a field
    // moved here moves in both.
    auto header = [&](bool central) {
        u32(central ? 0x02014b50 : 0x04034b50);
        if (central) {
            u16(20);  // made by
        }
        u16(20);    // version needed
        u16(0);     // flags
        u16(8);     // deflated
        u16(0);     // time
        u16(0x21);  // date: 1980-01-01
        u32(crc);
        u32(static_cast<uint32_t>(packedSize));
        u32(static_cast<uint32_t>(data.size()));
        u16(static_cast<uint32_t>(name.size()));
        u16(0);  // extra
        if (central) {
            u16(0);  // comment
            u16(0);  // disk
            u16(0);  // internal attributes
            u32(0);  // external attributes
            // Zero because the only entry starts at the first byte of the archive.
            u32(0);  // offset of the local header
        }
        zip += name;
    };
    header(false);
    zip.append(reinterpret_cast<const char*>(packed.data()), packedSize);
    // Taken before the central header is appended, so it is that header's offset; the size is the
    // growth after it. The end record needs both to let a reader find the directory from the back.
    const uint32_t central = static_cast<uint32_t>(zip.size());
    header(true);
    const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
    u32(0x06054b50);
    // Two disk numbers, both 0 for a single-part archive, then the entries on this disk and in
    // total, both 1. The last 0 below is the length of the archive comment.
    u16(0);
    u16(0);
    u16(1);
    u16(1);
    u32(centralSize);
    u32(central);
    u16(0);
    return zip;
}

// The file is built before the body runs because FirstUrl states its length. The body uses Put and
// PutText, not Write, since many of these registers are read-only to a client and Write would
// refuse them.
GigEFirmware::GigEFirmware(const DeviceDescription& d, bool zipped)
    : m_xml(zipped ? ZipOf("Orlex_Sim.xml", DescriptionXml(d)) : DescriptionXml(d)),
      m_zipped(zipped) {
    Put(VERSION, 0x00020000);  // 2.0
    Put(DEVICE_MODE, kModeBigEndian | kModeCharsetUtf8);
    // The first two bytes of the MAC address go in the low half, the upper half staying 0: 02:1A
    // gives 0x0000021A. The other four fill MAC_LOW.
    Put(MAC_HIGH, static_cast<uint32_t>(d.macAddress[0]) << 8 | d.macAddress[1]);
    Put(MAC_LOW, Quad({d.macAddress[2], d.macAddress[3], d.macAddress[4], d.macAddress[5]}));
    Put(NETIF_CAPABILITY, kNetifLla | kNetifDhcp | kNetifPersistent);
    Put(NETIF_CONFIG, kNetifLla | kNetifDhcp);
    SetAddress(d.ipAddress, d.subnetMask, d.defaultGateway);
    PutText(MANUFACTURER_NAME, 32, d.vendorName);
    PutText(MODEL_NAME, 32, d.modelName);
    PutText(DEVICE_VERSION, 32, d.firmwareVersion);
    PutText(MANUFACTURER_INFO, 48, d.sensorInfo);
    PutText(SERIAL_NUMBER, 16, std::to_string(d.serialNumber));
    PutText(FIRST_URL, 512, FirstUrl());
    Put(NUM_NETIF, 1);
    Put(LINK_SPEED, 1000);
    Put(NUM_MESSAGE_CHANNELS, 1);
    Put(NUM_STREAM_CHANNELS, 1);
    Put(GVSP_CAPABILITY, kGvspCapScsp);
    Put(GVCP_CAPABILITY, kGvcpCapUserName | kGvcpCapSerial | kGvcpCapHeartbeatDisable |
                             kGvcpCapLinkSpeed | kGvcpCapPacketResend | kGvcpCapWriteMem);
    Put(HEARTBEAT_TIMEOUT, kDefaultHeartbeatTimeout);
    Put(TIMESTAMP_FREQ_HIGH, static_cast<uint32_t>(kTimestampFrequency >> 32));
    Put(TIMESTAMP_FREQ_LOW, static_cast<uint32_t>(kTimestampFrequency));
    Put(SCPS(0), kScpsDoNotFragment | kDefaultPacketSize);
    Put(SCSP(0), 0xC000);  // the stream's UDP source port
}

// Tells the client where to read the description: file name, address and length, the numbers in
// hex without a prefix. The length is that of the bytes served, so the packed size when zipped;
// 5000 bytes are written as 1388.
std::string GigEFirmware::FirstUrl() const {
    char text[96];
    std::snprintf(text, sizeof text, "Local:%s;%X;%zX", m_zipped ? kZippedFile : kDescriptionFile,
                  kDescriptionAddress, m_xml.size());
    return text;
}

// The description window is 0x10000 bytes, whatever the length of the file. Read answers zeros for
// the part of it past the file's end.
bool GigEFirmware::Handles(uint32_t address) {
    return address < kBootstrapEnd || address == BINNING_HORIZONTAL ||
           address == BINNING_VERTICAL ||
           (address >= kDescriptionAddress && address < kDescriptionAddress + 0x10000);
}

// The inverse of Quad. It checks neither range nor access, so the caller must pass an address
// whose four bytes lie inside the register array.
void GigEFirmware::Put(uint32_t address, uint32_t value) {
    m_bootstrap[address] = static_cast<uint8_t>(value >> 24);
    m_bootstrap[address + 1] = static_cast<uint8_t>(value >> 16);
    m_bootstrap[address + 2] = static_cast<uint8_t>(value >> 8);
    m_bootstrap[address + 3] = static_cast<uint8_t>(value);
}

// The field is cleared first so that no tail of a longer earlier text remains. At most size - 1
// bytes are copied, which keeps a terminator: a 16-byte field holds 15 characters.
void GigEFirmware::PutText(uint32_t address, uint32_t size, const std::string& text) {
    std::memset(&m_bootstrap[address], 0, size);
    std::memcpy(&m_bootstrap[address], text.data(), std::min<size_t>(text.size(), size - 1));
}

void GigEFirmware::SetAddress(const std::array<uint8_t, 4>& ip, const std::array<uint8_t, 4>& mask,
                              const std::array<uint8_t, 4>& gateway) {
    Put(CURRENT_IP, Quad(ip));
    Put(CURRENT_MASK, Quad(mask));
    Put(CURRENT_GATEWAY, Quad(gateway));
}

// Returns true when control lapsed in this call. Expiry is judged before the time is renewed, so a
// late message from a former holder does not revive its control; it must write CCP again.
bool GigEFirmware::Traffic(uint64_t channel, uint64_t clockNs) {
    bool lapsed = false;
    if (!m_holders.empty()) {
        // The channel argument 0 has no meaning here: Read looks at it for CCP only.
        const bool heartbeat = (Read(GVCP_CONFIG, 0) & kHeartbeatDisable) == 0;
        // Milliseconds to nanoseconds, widened first because 32 bits overflow above 4294 ms: 5000
        // ms is 5000000000 ns.
        const uint64_t timeoutNs = uint64_t{Read(HEARTBEAT_TIMEOUT, 0)} * 1000000;
        // m_expired forces the lapse whatever the clock says, even with the heartbeat disabled.
        // Otherwise the silence must be longer than the timeout; exactly equal still counts as
        // alive.
        if (m_expired || (heartbeat && clockNs - m_lastTraffic > timeoutNs)) {
            m_holders.clear();
            // A lapse also sets the stream port back to 0, so the next holder does not inherit the
            // old destination port.
            Put(SCP(0), 0);
            lapsed = true;
        }
    }
    // Cleared even when nobody held control, so a forced expiry cannot strike a holder that
    // arrives later.
    m_expired = false;
    // Only a holder's messages renew the time; a channel that merely reads registers cannot keep
    // another's control alive. All holders share this one time.
    if (m_holders.count(channel) != 0) {
        m_lastTraffic = clockNs;
    }
    return lapsed;
}

void GigEFirmware::Release(uint64_t channel) {
    m_holders.erase(channel);
}

// Returns false, changing nothing, if a channel here still holds control. Traffic runs first so
// that a holder whose heartbeat has already run out does not block the change.
bool GigEFirmware::SetControlledElsewhere(bool controlled, uint64_t clockNs) {
    (void)Traffic(0, clockNs);
    if (controlled && !m_holders.empty()) {
        return false;
    }
    m_elsewhere = controlled;
    return true;
}

// A copy of the settings at this moment; a later write to SCPS or SCPD shows only in a new call.
// The packet size and the do-not-fragment bit share one register and are split here.
GvspTransmitter::Link GigEFirmware::StreamLink() const {
    GvspTransmitter::Link link;
    const uint32_t scps = Read(SCPS(0), 0);
    link.packetSize = scps & kScpsSizeMask;
    link.doNotFragment = (scps & kScpsDoNotFragment) != 0;
    link.delayTicks = Read(SCPD(0), 0);
    link.pathMtu = m_pathMtu;
    link.faults = m_faults;
    return link;
}

uint32_t GigEFirmware::Read(uint32_t address, uint64_t channel) const {
    if (address == CCP) {
        // Control is kept per channel and not in the register bytes, so the same address reads
        // differently for each: a channel without control reads 0 while another holds it. Control
        // taken as exclusive also reads back as kCcpControl.
        return m_holders.count(channel) != 0 ? kCcpControl : 0u;
    }
    if (address == BINNING_HORIZONTAL || address == BINNING_VERTICAL) {
        return address == BINNING_HORIZONTAL ? m_binH : m_binV;
    }
    if (address < kBootstrapEnd) {
        return Quad({m_bootstrap[address], m_bootstrap[address + 1], m_bootstrap[address + 2],
                     m_bootstrap[address + 3]});
    }
    // The description file, NUL-padded to its last quadlet; zeros beyond.
    std::array<uint8_t, 4> b{};
    for (uint32_t i = 0; i < 4; ++i) {
        // In 64 bits an address below the file wraps to a huge number, so the one bounds test
        // below covers both sides and the byte reads as 0.
        const uint64_t at = static_cast<uint64_t>(address) - kDescriptionAddress + i;
        b[i] = at < m_xml.size() ? static_cast<uint8_t>(m_xml[at]) : 0;
    }
    return Quad(b);
}

// An empty Error means success. Each refusal returns before anything is stored, so a failed write
// leaves the registers as they were.
Error GigEFirmware::Write(uint32_t address, uint32_t value, uint64_t channel, uint64_t clockNs) {
    auto protectedWrite = [&] {
        char text[96];
        std::snprintf(text, sizeof text, "GVCP address 0x%04X is write-protected", address);
        return ORLEX_ERROR(ErrorType::WriteRegisterFailed, text);
    };
    // Comes before all addresses, CCP included, so no channel can take control while another
    // application has it. Reads are not affected.
    if (m_elsewhere) {
        return ORLEX_ERROR(ErrorType::WriteRegisterFailed,
                           "access denied: another application controls the camera");
    }
    if (address == BINNING_HORIZONTAL || address == BINNING_VERTICAL) {
        if (value < 1 || value > kMaxBinning) {
            return ORLEX_ERROR(ErrorType::WriteRegisterFailed, "binning " + std::to_string(value) +
                                                                   " is outside 1-" +
                                                                   std::to_string(kMaxBinning));
        }
        (address == BINNING_HORIZONTAL ? m_binH : m_binV) = value;
        return {};
    }
    if (address == CCP) {
        // Taking control also starts the heartbeat time; without that, the next call to Traffic
        // could measure from an old message and drop the new holder at once.
        if ((value & (kCcpControl | kCcpExclusive)) != 0) {
            m_holders.insert(channel);
            m_lastTraffic = clockNs;
        } else {
            m_holders.erase(channel);
        }
        return {};
    }
    // The name arrives as separate quadlets, so the terminator is enforced after each one. The
    // last quadlet therefore keeps only three characters.
    if (address >= USER_NAME && address < USER_NAME + 16) {
        Put(address, value);
        m_bootstrap[USER_NAME + 15] = 0;  // the text stays terminated
        return {};
    }
    switch (address) {
        case NETIF_CONFIG:
            // Link-local addressing is always on.
            Put(address, (value & (kNetifDhcp | kNetifPersistent)) | kNetifLla);
            return {};
        // Stored as given, with no range check; they take effect where they are read, as SCPD is
        // by StreamLink.
        case PERSISTENT_IP:
        case PERSISTENT_MASK:
        case PERSISTENT_GATEWAY:
        case MCP:
        case MCDA:
        case SCP(0):
        case SCPD(0):
        case SCDA(0):
        case SCCFG(0):
            Put(address, value);
            return {};
        case HEARTBEAT_TIMEOUT:
            // As a real device does, a timeout below the least it takes becomes that least.
            Put(address, std::clamp(value, kMinHeartbeatTimeout, kMaxHeartbeatTimeout));
            return {};
        case GVCP_CONFIG:
            // Other bits are dropped without an error, so a client sees what was accepted by
            // reading back.
            Put(address, value & kHeartbeatDisable);
            return {};
        case SCPS(0): {
            const uint32_t size = value & kScpsSizeMask;
            if (size < kMinPacketSize || size > kMaxPacketSize) {
                return ORLEX_ERROR(ErrorType::WriteRegisterFailed,
                                   "stream packet size " + std::to_string(size) + " is outside " +
                                       std::to_string(kMinPacketSize) + "-" +
                                       std::to_string(kMaxPacketSize));
            }
            // The fire-test bit sends one test packet of the size; it is not kept.
            if ((value & kScpsFireTest) != 0) {
                // A packet larger than the path MTU arrives only if it may be fragmented. With a
                // path MTU of 1500, a test of 1600 bytes leaves 0 when do-not-fragment is set and
                // 1600 when it is not.
                const bool arrives = size <= m_pathMtu || (value & kScpsDoNotFragment) == 0;
                m_testPacket = arrives ? size : 0;
            }
            Put(address, value & (kScpsDoNotFragment | kScpsSizeMask));
            return {};
        }
        case TIMESTAMP_CONTROL:
            // Reset is handled before latch, so a write with both bits latches 0.
            if ((value & kTimestampReset) != 0) {
                m_timestampZero = clockNs;
            }
            if ((value & kTimestampLatch) != 0) {
                const uint64_t ticks = clockNs - m_timestampZero;  // 1 tick = 1 ns
                // The value registers change only on a latch, so the two halves, read one after
                // the other, belong to the same moment. 5000000000 ticks are stored as 1 and
                // 705032704.
                Put(TIMESTAMP_VALUE_HIGH, static_cast<uint32_t>(ticks >> 32));
                Put(TIMESTAMP_VALUE_LOW, static_cast<uint32_t>(ticks));
            }
            return {};
        default:
            return protectedWrite();
    }
}

}  // namespace Orlex::sim::gige
