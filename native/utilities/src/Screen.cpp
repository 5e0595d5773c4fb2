// The screen size from a local display: the X server's connection setup, or the kernel's
// display connectors.

#include "native/utilities/src/Screen.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "native/utilities/src/HostFiles.h"

namespace Orlex::util {

namespace {

// How long the X server may take to answer the connection setup.
constexpr int kXTimeoutMs = 1000;

// The number stays text because it is appended to the socket's path and compared with the text in
// the authority file.
struct XDisplayName {
    std::string number;  // the display number as written, e.g. "0"
    uint32_t screen = 0;
};

// DISPLAY as "[host]:number[.screen]"; only a local display (no host, or "unix") qualifies.
std::optional<XDisplayName> LocalDisplayName() {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr) {
        return std::nullopt;
    }
    std::string_view display(env);
    // The last colon separates the host, so a host that itself contains colons is kept whole and
    // then rejected as not local.
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix") {
        return std::nullopt;  // a TCP display
    }
    std::string_view rest = display.substr(colon + 1);
    XDisplayName name;
    const auto dot = rest.find('.');
    // "unix:1.2" gives number "1" and screen 2. For ":0" there is no dot, so substr takes the
    // whole rest and the screen stays 0.
    const std::string_view number = rest.substr(0, dot);
    // Digits only, since the number becomes part of a file path.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    name.number = std::string(number);
    if (dot != std::string_view::npos) {
        const std::string_view screen = rest.substr(dot + 1);
        auto [end, ec] = std::from_chars(screen.data(), screen.data() + screen.size(), name.screen);
        if (ec != std::errc() || end != screen.data() + screen.size()) {
            return std::nullopt;
        }
    }
    return name;
}

// Owns a descriptor and closes it when the scope ends, which covers the early returns of
// LocalXScreen. Copying is deleted because two owners would close the same descriptor twice. A
// negative value means there is nothing to close.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Connects to the display's socket: the abstract name first, as the X libraries do, then the
// file in /tmp/.X11-unix.
int ConnectLocal(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        // The path, its leading NUL if abstract, and a terminating NUL must all fit in sun_path.
        if (path.size() + offset >= sizeof addr.sun_path) {
            ::close(fd);
            return -1;
        }
        std::memcpy(addr.sun_path + offset, path.data(), path.size());
        // An abstract name starts with a NUL byte and is measured by length alone, so a counted
        // terminator would become part of the name. A file path has no leading NUL but counts its
        // terminator, already zero from the initialisation. For display 0 the path has 17
        // characters, so both forms add 18 to the offset of sun_path.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                   path.size() + (abstract ? 0 : 1));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

bool WriteAll(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into an error return; otherwise SIGPIPE could end the process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        pollfd p{fd, POLLIN, 0};
        // The timeout applies to each wait, not to the whole transfer. Expiry and a connection
        // closed before `size` bytes have arrived both count as failure.
        const int ready = ::poll(&p, 1, kXTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// These build the value from single bytes, so they work for unaligned data and on a host of either
// byte order. The bytes 01 00 are 256 for Be16 and 1 for Le16. The authority file uses the first
// form, the server's reply the second.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The data is raw bytes that may include NUL, so its length comes from the string's size.
struct Cookie {
    std::string name;
    std::string data;
};

// The MIT-MAGIC-COOKIE-1 entry of the X authority file for this host's display `number`.
std::optional<Cookie> FindCookie(const std::string& number) {
    std::string file;
    if (const char* env = std::getenv("XAUTHORITY"); env != nullptr && *env != '\0') {
        file = env;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        file = std::string(home) + "/.Xauthority";
    } else {
        return std::nullopt;
    }
    auto text = ReadFile(file);
    if (!text) {
        return std::nullopt;
    }
    // The array starts zeroed and its last byte is never offered to gethostname, so the name is
    // terminated even when it is cut or the call fails.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    constexpr uint16_t kFamilyLocal = 256;
    constexpr uint16_t kFamilyWild = 65535;
    const auto* p = reinterpret_cast<const uint8_t*>(text->data());
    const auto* end = p + text->size();
    // Entries: family, then address, display number, auth name, auth data, each a 16-bit
    // big-endian length and its bytes.
    while (end - p >= 2) {
        const uint16_t family = Be16(p);
        p += 2;
        std::string fields[4];
        for (auto& f : fields) {
            if (end - p < 2) {
                return std::nullopt;
            }
            const uint16_t n = Be16(p);
            p += 2;
            // Lengths come from the file, so each is checked against the bytes left before use. A
            // truncated entry ends the search, because the start of the next one cannot be found.
            if (end - p < n) {
                return std::nullopt;
            }
            f.assign(reinterpret_cast<const char*>(p), n);
            p += n;
        }
        const bool hostMatches =
            family == kFamilyWild || (family == kFamilyLocal && fields[0] == host);
        // An entry with an empty display number fits every display. The first entry that matches
        // is taken, so the order in the file matters.
        const bool numberMatches = fields[1].empty() || fields[1] == number;
        if (hostMatches && numberMatches && fields[2] == "MIT-MAGIC-COOKIE-1") {
            return Cookie{fields[2], fields[3]};
        }
    }
    return std::nullopt;
}

void AppendPadded(std::vector<uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    // Rounds up the size of the whole buffer, not of the added bytes. That pads correctly because
    // the request is a multiple of 4 before each call: 12 bytes plus the 18-byte cookie name make
    // 30, padded to 32.
    out.resize((out.size() + 3) & ~size_t{3}, 0);
}

// The width and height of screen `screen` in an X connection setup block (the bytes after the
// 8-byte reply header, in little-endian order as asked).
std::optional<ScreenSize> ParseSetup(const std::vector<uint8_t>& s, uint32_t screen) {
    if (s.size() < 32) {
        return std::nullopt;
    }
    const size_t vendorLength = Le16(&s[16]);
    const size_t screens = s[20];
    const size_t formats = s[21];
    // The first screen follows the 32 fixed bytes, the padded vendor text and 8 bytes per format.
    // A vendor length of 21 and 7 formats give 32 + 24 + 56 = 112.
    size_t at = 32 + ((vendorLength + 3) & ~size_t{3}) + 8 * formats;
    for (size_t i = 0; i < screens; ++i) {
        // Screens vary in length, so the earlier ones must be walked to reach the wanted one. Each
        // has 40 fixed bytes, checked here before the reads below; a screen number beyond the last
        // gives nothing.
        if (s.size() < at + 40) {
            return std::nullopt;
        }
        if (i == screen) {
            return ScreenSize{Le16(&s[at + 20]), Le16(&s[at + 22])};
        }
        const size_t depths = s[at + 39];
        at += 40;
        for (size_t d = 0; d < depths; ++d) {
            if (s.size() < at + 8) {
                return std::nullopt;
            }
            // A depth takes 8 bytes and 24 more for each of its visuals, so one with 2 visuals
            // advances by 56.
            at += 8 + 24 * size_t{Le16(&s[at + 2])};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ScreenSize> LocalXScreen() {
    const auto name = LocalDisplayName();
    if (!name) {
        return std::nullopt;
    }
    const Fd fd(ConnectLocal(name->number));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    // Without a cookie the request is still sent, with both lengths zero; a server may accept the
    // connection without one.
    const auto cookie = FindCookie(name->number);
    std::vector<uint8_t> request = {'l', 0, 11, 0, 0, 0};  // little-endian, protocol 11.0
    const uint16_t nameLength = cookie ? static_cast<uint16_t>(cookie->name.size()) : 0;
    const uint16_t dataLength = cookie ? static_cast<uint16_t>(cookie->data.size()) : 0;
    // The third value is padding and completes the 12-byte fixed part. Low bytes go first, to
    // match the 'l' at the start.
    for (uint16_t v : {nameLength, dataLength, uint16_t{0}}) {
        request.push_back(static_cast<uint8_t>(v & 0xFF));
        request.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (cookie) {
        AppendPadded(request, cookie->name);
        AppendPadded(request, cookie->data);
    }
    if (!WriteAll(fd.get(), request)) {
        return std::nullopt;
    }
    uint8_t header[8];
    if (!ReadAll(fd.get(), header, sizeof header) || header[0] != 1) {
        return std::nullopt;  // refused, or asks for more authentication
    }
    // The header gives the length in units of 4 bytes, so 100 means 400. As a 16-bit count it
    // limits the block to 262140 bytes.
    std::vector<uint8_t> setup(size_t{Le16(&header[6])} * 4);
    if (!ReadAll(fd.get(), setup.data(), setup.size())) {
        return std::nullopt;
    }
    return ParseSetup(setup, name->screen);
}

std::optional<ScreenSize> DrmScreen() {
    std::error_code ec;
    std::vector<std::filesystem::path> connectors;
    // With the error code given, a missing directory yields an empty loop instead of an exception,
    // and the function returns nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
        // Connectors are named card<N>-<connector>, e.g. card0-HDMI-A-1.
        const std::string name = entry.path().filename().string();
        // The dash leaves out the entry of the card itself, such as card0.
        if (name.starts_with("card") && name.find('-') != std::string::npos) {
            connectors.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes the choice repeatable when several connectors
    // are in use. The order is textual, so card10 comes before card2.
    std::sort(connectors.begin(), connectors.end());
    for (const auto& c : connectors) {
        // An unreadable status is an empty optional, which also differs from "connected", so that
        // connector is skipped.
        if (ReadFirstLine((c / "status").string()) != "connected") {
            continue;
        }
        // The first mode listed is the preferred one, "WIDTHxHEIGHT".
        const auto mode = ReadFirstLine((c / "modes").string());
        if (!mode) {
            continue;
        }
        const auto x = mode->find('x');
        ScreenSize size;
        if (x == std::string::npos) {
            continue;
        }
        // "1920x1080" splits at index 4 into 1920 and 1080. Where parsing stopped is not checked,
        // so a suffix as in "1920x1080i" is accepted.
        auto w = std::from_chars(mode->data(), mode->data() + x, size.width);
        auto h = std::from_chars(mode->data() + x + 1, mode->data() + mode->size(), size.height);
        if (w.ec == std::errc() && h.ec == std::errc() && size.width > 0 && size.height > 0) {
            return size;
        }
    }
    return std::nullopt;
}

}  // namespace Orlex::util
