/*
 * Reads a GigE camera's control memory and prints it, either as a fixed list of decoded registers
 * or as the result of one access given as text. The list goes through the registers in rising
 * address order and formats each through the same line helper. A text command is first parsed into
 * a small record and then carried out, and the check of a command's form uses the same parser, so
 * the two agree on what is accepted. Writes are followed by a read of the same place, so the
 * output shows what the camera holds afterwards.
 */
#include "tools/orlex-grab/GigEReport.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

namespace orlex_grab {

namespace M = OrlexManaged;

namespace {

// `digits` is a minimum width: 0x48 with 4 digits gives "0x0048", while a value that needs more
// digits is printed in full.
std::string Hex(uint32_t v, int digits = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

std::string Dotted(uint32_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff,
                  v & 0xff);
    return text;
}

// The text ends at the first zero byte. A field filled to its last byte has none, and then all
// `size` bytes are used.
std::string Text(M::ManagedGigECamera& camera, uint32_t address, size_t size) {
    std::vector<uint8_t> bytes(size);
    camera.ReadGVCPMemory(address, bytes);
    std::string text;
    for (uint8_t b : bytes) {
        if (b == 0) {
            break;
        }
        text += static_cast<char>(b);
    }
    return "\"" + text + "\"";
}

void Line(std::ostream& out, uint32_t address, const char* name, const std::string& value) {
    char head[64];
    std::snprintf(head, sizeof head, "  %s  %-30s ", Hex(address, 4).c_str(), name);
    out << head << value << '\n';
}

// Base 0 lets the prefix choose the base, so "0x938" and "2360" are the same number. Trailing
// characters leave `used` short of the size and are refused, and the catch turns stoull's
// exceptions for no digits or overflow into an empty result.
std::optional<uint32_t> Number(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    size_t used = 0;
    try {
        const unsigned long long v = std::stoull(text, &used, 0);
        if (used != text.size() || v > 0xffffffffull) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(v);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

void PrintBootstrap(M::ManagedGigECamera& camera, std::ostream& out) {
    // Each call is a read from the camera. If one throws, the lines before it are already printed
    // and the rest are left out.
    auto reg = [&](uint32_t address) { return camera.ReadGVCPRegister(address); };
    out << "Bootstrap registers:\n";
    const uint32_t version = reg(0x0000);
    Line(out, 0x0000, "version",
         std::to_string(version >> 16) + "." + std::to_string(version & 0xffff));
    const uint32_t mode = reg(0x0004);
    // A mode of 0x80000001 prints as "0x80000001 big-endian, class 0, UTF-8": the top bit gives
    // the byte order, the three bits below it the class and the low byte the character set.
    Line(out, 0x0004, "device mode",
         Hex(mode) + ((mode & 0x80000000u) ? " big-endian" : " little-endian") + ", class " +
             std::to_string((mode >> 28) & 0x7) +
             ((mode & 0xff) == 1 ? ", UTF-8" : ", character set " + std::to_string(mode & 0xff)));
    const uint32_t macHigh = reg(0x0008), macLow = reg(0x000C);
    char mac[24];
    // The first two bytes sit in the low half of the high register: 0x0000AABB and 0xCCDDEEFF give
    // aa:bb:cc:dd:ee:ff.
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", (macHigh >> 8) & 0xff,
                  macHigh & 0xff, macLow >> 24, (macLow >> 16) & 0xff, (macLow >> 8) & 0xff,
                  macLow & 0xff);
    Line(out, 0x0008, "MAC address", mac);
    const uint32_t config = reg(0x0014);
    Line(out, 0x0014, "IP configuration",
         std::string((config & 0x4) ? "LLA" : "") + ((config & 0x2) ? " DHCP" : "") +
             ((config & 0x1) ? " persistent" : ""));
    Line(out, 0x0024, "current IP address", Dotted(reg(0x0024)));
    Line(out, 0x0034, "current subnet mask", Dotted(reg(0x0034)));
    Line(out, 0x0044, "current default gateway", Dotted(reg(0x0044)));
    Line(out, 0x0048, "manufacturer name", Text(camera, 0x0048, 32));
    Line(out, 0x0068, "model name", Text(camera, 0x0068, 32));
    Line(out, 0x0088, "device version", Text(camera, 0x0088, 32));
    Line(out, 0x00A8, "manufacturer information", Text(camera, 0x00A8, 48));
    Line(out, 0x00D8, "serial number", Text(camera, 0x00D8, 16));
    Line(out, 0x00E8, "user-defined name", Text(camera, 0x00E8, 16));
    Line(out, 0x0200, "first URL", Text(camera, 0x0200, 512));
    Line(out, 0x0600, "network interfaces", std::to_string(reg(0x0600)));
    Line(out, 0x064C, "persistent IP address", Dotted(reg(0x064C)));
    Line(out, 0x0670, "link speed", std::to_string(reg(0x0670)) + " Mbit/s");
    Line(out, 0x0900, "message channels", std::to_string(reg(0x0900)));
    Line(out, 0x0904, "stream channels", std::to_string(reg(0x0904)));
    Line(out, 0x0938, "heartbeat timeout", std::to_string(reg(0x0938)) + " ms");
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Words 1 and 0 give 4294967296.
    const uint64_t frequency = uint64_t{reg(0x093C)} << 32 | reg(0x0940);
    Line(out, 0x093C, "timestamp tick frequency", std::to_string(frequency) + " Hz");
    // The bit is a switch-off flag, so a clear bit means the heartbeat runs.
    Line(out, 0x0954, "heartbeat", (reg(0x0954) & 0x1) ? "disabled" : "enabled");
    const uint32_t ccp = reg(0x0A00);
    Line(out, 0x0A00, "control channel privilege",
         (ccp & 0x2) ? ((ccp & 0x1) ? "exclusive control" : "control") : "none");
    Line(out, 0x0D00, "stream 0 host port", std::to_string(reg(0x0D00) & 0xffff));
    const uint32_t scps = reg(0x0D04);
    // The size is the low 16 bits and the flag lies above them: 0x400005DC prints as "1500 bytes,
    // do not fragment".
    Line(out, 0x0D04, "stream 0 packet size",
         std::to_string(scps & 0xffff) + " bytes" +
             ((scps & 0x40000000u) ? ", do not fragment" : ""));
    Line(out, 0x0D08, "stream 0 packet delay", std::to_string(reg(0x0D08)) + " ticks");
    Line(out, 0x0D18, "stream 0 destination", Dotted(reg(0x0D18)));
}

namespace {

// One GVCP access as the command line gives it.
struct Access {
    enum class Verb { Read, Write, Memory, MemoryWrite } verb;
    uint32_t address = 0;
    uint32_t value = 0;          // write
    uint32_t length = 0;         // mem
    std::vector<uint8_t> bytes;  // memw
};

// Two digits make one byte, so "0aFF" gives 0x0a and 0xff, and the limit is 65536 bytes. Both
// characters are checked first because stoul itself would take a sign or a space, or stop early at
// a bad second digit.
std::optional<std::vector<uint8_t>> HexBytes(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * 65536) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::optional<Access> Parse(const std::string& command) {
    const size_t colon = command.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::string verb = command.substr(0, colon), rest = command.substr(colon + 1);
    Access a{};
    if (verb == "read") {
        const auto address = Number(rest);
        if (!address) {
            return std::nullopt;
        }
        a.verb = Access::Verb::Read;
        a.address = *address;
        return a;
    }
    if (verb == "write" || verb == "memw") {
        const size_t eq = rest.find('=');
        // Without "=" substr takes the whole rest, which is harmless because the next test refuses
        // the command. "write:0x938=5000" gives address 2360 and value 5000.
        const auto address = Number(rest.substr(0, eq));
        if (!address || eq == std::string::npos) {
            return std::nullopt;
        }
        a.address = *address;
        if (verb == "write") {
            const auto value = Number(rest.substr(eq + 1));
            if (!value) {
                return std::nullopt;
            }
            a.verb = Access::Verb::Write;
            a.value = *value;
            return a;
        }
        auto bytes = HexBytes(rest.substr(eq + 1));
        if (!bytes || bytes->size() % 4 != 0) {
            return std::nullopt;  // memory goes in whole 32-bit words
        }
        a.verb = Access::Verb::MemoryWrite;
        a.bytes = std::move(*bytes);
        // The read-back after a memory write goes by `length`, so it has to be set here as well as
        // for "mem".
        a.length = static_cast<uint32_t>(a.bytes.size());
        return a;
    }
    if (verb == "mem") {
        const size_t second = rest.find(':');
        const auto address = Number(rest.substr(0, second));
        const auto length =
            second == std::string::npos ? std::nullopt : Number(rest.substr(second + 1));
        // The upper limit also bounds the buffer that PrintMemory allocates.
        if (!address || !length || *length == 0 || *length > 65536) {
            return std::nullopt;
        }
        a.verb = Access::Verb::Memory;
        a.address = *address;
        a.length = *length;
        return a;
    }
    return std::nullopt;
}

void PrintMemory(M::ManagedGigECamera& camera, uint32_t address, uint32_t length,
                 std::ostream& out) {
    std::vector<uint8_t> bytes(length);
    camera.ReadGVCPMemory(address, bytes);
    for (size_t at = 0; at < bytes.size(); at += 16) {
        std::string hex, text;
        for (size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x ", bytes[i]);
            hex += b;
            text += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
        }
        char head[16];
        std::snprintf(head, sizeof head, "%08zX  ", address + at);
        // A full row is 16 times three characters, 48 in all. A shorter last row is padded to that
        // width so the text column stays aligned: 20 bytes give a second row of 12 characters and
        // 36 spaces.
        hex.resize(48, ' ');
        out << head << hex << ' ' << text << '\n';
    }
}

}  // namespace

bool IsGvcpCommand(const std::string& command) {
    return Parse(command).has_value();
}

bool GvcpCommand(M::ManagedGigECamera& camera, const std::string& command, std::ostream& out) {
    const std::optional<Access> a = Parse(command);
    if (!a) {
        return false;
    }
    switch (a->verb) {
        case Access::Verb::Read:
        // Both verbs share the read, so a write reports the value the register holds afterwards,
        // which can differ from the value sent.
        case Access::Verb::Write: {
            if (a->verb == Access::Verb::Write) {
                camera.WriteGVCPRegister(a->address, a->value);
            }
            const uint32_t v = camera.ReadGVCPRegister(a->address);
            out << Hex(a->address) << " = " << Hex(v) << " (" << v << ")\n";
            return true;
        }
        case Access::Verb::MemoryWrite:
            camera.WriteGVCPMemory(a->address, a->bytes);
            [[fallthrough]];
        case Access::Verb::Memory:
            PrintMemory(camera, a->address, a->length, out);
            return true;
    }
    return false;
}

}  // namespace orlex_grab
