// The host's description and the library's version.

#include <Orlex/Transport.h>
#include <Orlex/Utilities.h>

#include <png.h>
#include <sched.h>
#include <sys/utsname.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <jconfig.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <filesystem>
extern "C" {
#include <libavutil/avutil.h>
}
#include <openjpeg.h>
#include <string>
#include <vector>

#include "native/devices/sim/src/FaultPoint.h"
#include "native/utilities/src/HostFiles.h"
#include "native/utilities/src/Screen.h"
#include "orlex_build_version.h"

namespace Orlex {

namespace {

using Simulation::Operation;
using util::CopyToField;

// Chosen when the library is compiled, not by asking the kernel: a 32-bit build running on a
// 64-bit kernel reports LinuxX86, while the machine name that OsDescription appends can still read
// x86_64.
OSType HostOsType() {
#if defined(__x86_64__)
    return OSType::LinuxX64;
#elif defined(__i386__)
    return OSType::LinuxX86;
#else
    return OSType::UnknownOS;  // the enumeration names no other Linux processor
#endif
}

// The value of `key` in an os-release file, its quotes and escapes removed.
std::string OsReleaseValue(const std::string& text, std::string_view key) {
    // Walks the text line by line and returns at the first line that assigns `key`; later
    // assignments of the same key are not looked at. A key that does not occur gives an empty
    // string, the same result as a key with an empty value.
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + at, end - at);
        // Set before the tests below so that `continue` moves on to the next line. For a last line
        // without a newline this becomes text.size() + 1, which ends the loop.
        at = end + 1;
        // The length test comes before the index, so line[key.size()] stays inside the line. The
        // '=' must follow the key at once: with key "NAME", "NAME=x" matches, but "NAME_X=x" and
        // "PRETTY_NAME=x" do not.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') {
            continue;
        }
        std::string_view value = util::Trim(line.substr(key.size() + 1));
        std::string out;
        const bool quoted = !value.empty() && (value.front() == '"' || value.front() == '\'');
        // Traced for the value "A \"B\" 1" in its double quotes: the copy starts after the opening
        // quote, each backslash is dropped and the character after it taken as it is, and the
        // first unescaped quote stops the loop, which leaves A "B" 1. An unquoted value is copied
        // to its end.
        for (size_t i = quoted ? 1 : 0; i < value.size(); ++i) {
            if (quoted && value[i] == value.front()) {
                break;
            }
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            out += value[i];
        }
        return out;
    }
    return {};
}

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 #1 SMP ... x86_64".
std::string OsDescription() {
    std::string distribution;
    // The first file that can be read decides, even when it has no PRETTY_NAME; the second is only
    // tried when the first cannot be read. With no name found, the kernel text stands alone,
    // without a leading comma.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto text = util::ReadFile(file)) {
            distribution = OsReleaseValue(*text, "PRETTY_NAME");
            break;
        }
    }
    std::string kernel;
    utsname u{};
    if (::uname(&u) == 0) {
        kernel = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
    }
    if (distribution.empty()) {
        return kernel;
    }
    return kernel.empty() ? distribution : distribution + ", " + kernel;
}

// Gives 0 when the size cannot be read, so a caller must take 0 as unknown.
uint32_t MemoryMiB() {
    auto text = util::ReadFile("/proc/meminfo");
    if (!text) {
        return 0;
    }
    unsigned long long kib = 0;
    const auto at = text->find("MemTotal:");
    // The space in the format skips whatever run of blanks pads the number. sscanf counts
    // conversions, so 1 means that the number was read. The npos test comes first because the
    // offset is added to the pointer.
    if (at == std::string::npos ||
        std::sscanf(text->c_str() + at, "MemTotal: %llu kB", &kib) != 1) {
        return 0;
    }
    // /proc/meminfo counts in KiB: 16384000 becomes 16000 MiB. The division rounds down, and a
    // result too large for 32 bits is held at UINT32_MAX instead of wrapping.
    const unsigned long long mib = kib / 1024;
    return mib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mib);
}

// The processor's model name from /proc/cpuinfo; the machine name when it gives none.
std::string CpuDescription() {
    if (auto text = util::ReadFile("/proc/cpuinfo")) {
        // The keys are tried in order over the whole text, since processor architectures name this
        // line differently. An earlier key wins wherever it stands in the file, and the short
        // "cpu" comes last.
        for (std::string_view key : {"model name", "Hardware", "Processor", "cpu model", "cpu"}) {
            size_t at = 0;
            while ((at = text->find(key, at)) != std::string::npos) {
                const bool lineStart = at == 0 || (*text)[at - 1] == '\n';
                const size_t colon = text->find(':', at);
                const size_t end = text->find('\n', at);
                at += key.size();
                // Accepts a hit only at the start of a line, with a colon on that same line and
                // nothing but blanks between key and colon. So "cpu" matches "cpu : X" but not
                // "cpu family : 6", where "family" is left over. `at` has already moved past the
                // hit, so `continue` cannot find it again.
                if (!lineStart || colon == std::string::npos || colon > end ||
                    util::Trim(std::string_view(*text).substr(at, colon - at)).size() != 0) {
                    continue;
                }
                const auto value =
                    util::Trim(std::string_view(*text).substr(colon + 1, end - colon - 1));
                // An empty value does not end the search: the next hit of this key, then the next
                // key, is tried.
                if (!value.empty()) {
                    return std::string(value);
                }
            }
        }
    }
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

// The processors this process may run on (its affinity mask), as nproc counts them.
uint32_t UsableCores() {
    // The kernel refuses with EINVAL a mask smaller than its own, so the mask is doubled from 1024
    // processors up to 1048576 until the call accepts it. Any other error ends the attempts.
    for (size_t count = 1024; count <= (1u << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr) {
            break;
        }
        const size_t size = CPU_ALLOC_SIZE(count);
        if (::sched_getaffinity(0, size, set) == 0) {
            const int n = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return static_cast<uint32_t>(n);
        }
        CPU_FREE(set);
        if (errno != EINVAL) {
            break;
        }
    }
    // Reached when no affinity mask could be had. This counts the processors online in the whole
    // system, whatever the process is limited to; 0 means unknown.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 0;
}

// The camera transports this library reaches devices through.
std::string DriverList() {
    std::string out;
    for (const auto& t : TransportRegistry::Transports()) {
        if (!out.empty()) {
            out += ", ";
        }
        out += t->Name();
    }
    return out;
}

// Two levels are needed: # does not expand its argument, so the outer macro expands
// LIBJPEG_TURBO_VERSION first and the inner one puts the resulting number in quotes. With one
// level the text would be the macro's name.
#define ORLEX_STRINGIFY_(x) #x
#define ORLEX_STRINGIFY(x) ORLEX_STRINGIFY_(x)

// This library and the libraries it does its work with, with the versions they report.
std::string LibraryList() {
    std::string tiff = TIFFGetVersion();  // "LIBTIFF, Version 4.5.0\nCopyright ..."
    tiff = tiff.substr(0, tiff.find('\n'));
    // Cuts the first line down to the bare number: "LIBTIFF, Version 4.5.0" becomes "4.5.0", 8
    // being the length of "Version " with its blank. A line without that word is kept whole.
    if (const auto v = tiff.find("Version "); v != std::string::npos) {
        tiff = tiff.substr(v + 8);
    }
    // Starts from a std::string because two character pointers cannot be added. The libjpeg-turbo
    // version comes from the header used at build time; the other libraries are asked at run time.
    return std::string("Orlex ") + ORLEX_VERSION_TEXT + "." + std::to_string(ORLEX_VERSION_BUILD) +
           ", libpng " + png_get_libpng_ver(nullptr) + ", zlib " + zlibVersion() +
           ", libjpeg-turbo " ORLEX_STRINGIFY(LIBJPEG_TURBO_VERSION) ", libtiff " + tiff +
           ", OpenJPEG " + opj_version() + ", FFmpeg " + av_version_info();
}

// Graphics adapters that the kernel drives (/sys/class/drm/card<N>): the bus address, the PCI
// vendor and device identifiers where there are some, and the kernel driver.
std::string GpuDescription() {
    namespace fs = std::filesystem;
    // Passing an error code keeps a missing /sys/class/drm from throwing: the loop then has no
    // entries and the description is empty.
    std::error_code ec;
    std::vector<fs::path> cards;
    for (const auto& entry : fs::directory_iterator("/sys/class/drm", ec)) {
        const std::string name = entry.path().filename().string();
        // Connectors share the directory and the prefix: "card0" is taken, "card0-HDMI-A-1" is
        // left out by its hyphen, and "renderD128" by its start.
        if (name.starts_with("card") && name.find('-') == std::string::npos) {
            cards.push_back(entry.path());
        }
    }
    // Directory order is unspecified, so sorting gives a repeatable list. The order is that of
    // text: card10 comes before card2.
    std::sort(cards.begin(), cards.end());
    std::string out;
    for (const auto& card : cards) {
        const fs::path device = card / "device";
        // Appended piece by piece: "card0: 0000:00:02.0 [8086:46a6] (i915)".
        if (!out.empty()) {
            out += "; ";
        }
        out += card.filename().string();
        out += ':';
        // `device` is a symbolic link whose last component is the bus address. A successful call
        // clears `ec`, so each test of it speaks only of the call just before it, and a card that
        // lacks one part still lists the others.
        const auto address = fs::read_symlink(device, ec);
        if (!ec) {
            out += ' ';
            out += address.filename().string();
        }
        const auto vendor = util::ReadFirstLine((device / "vendor").string());
        const auto model = util::ReadFirstLine((device / "device").string());
        if (vendor && model) {
            out += " [";
            // sysfs writes the identifiers with a prefix: "0x8086" is shown as "8086".
            out += std::string_view(*vendor).substr(vendor->starts_with("0x") ? 2 : 0);
            out += ':';
            out += std::string_view(*model).substr(model->starts_with("0x") ? 2 : 0);
            out += ']';
        }
        const auto driver = fs::read_symlink(device / "driver", ec);
        if (!ec) {
            out += " (";
            out += driver.filename().string();
            out += ')';
        }
    }
    return out;
}

}  // namespace

// Fills the record field by field. A part that cannot be found out becomes an empty text or 0 and
// does not make the call fail; the null pointer is the error reported here.
Error Utilities::GetSystemInfo(SystemInfo* pSystemInfo) {
    ORLEX_FAULT_POINT(Operation::UtilitiesGetSystemInfo, nullptr);
    if (pSystemInfo == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "GetSystemInfo: pSystemInfo is null");
    }
    SystemInfo& s = *pSystemInfo;
    s.osType = HostOsType();
    // The field's own size is passed as the limit, which is right only while the field is an
    // array; for a pointer, sizeof would give the size of the pointer.
    CopyToField(OsDescription(), s.osDescription, sizeof s.osDescription);
    s.byteOrder =
        std::endian::native == std::endian::little ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
    s.systemMemorySize = MemoryMiB();
    CopyToField(CpuDescription(), s.cpuDescription, sizeof s.cpuDescription);
    s.numCpuCores = UsableCores();
    CopyToField(DriverList(), s.driverList, sizeof s.driverList);
    CopyToField(LibraryList(), s.libraryList, sizeof s.libraryList);
    CopyToField(GpuDescription(), s.gpuDescription, sizeof s.gpuDescription);
    // 0 x 0 when no local display answers.
    auto screen = util::LocalXScreen();
    // The kernel's connectors are asked only when no local X display gave a size.
    if (!screen) {
        screen = util::DrmScreen();
    }
    s.screenWidth = screen ? screen->width : 0;
    s.screenHeight = screen ? screen->height : 0;
    return {};
}

// Takes the numbers from the build's version macros, so it needs no device and no earlier call.
Error Utilities::GetLibraryVersion(OrxVersion* pVersion) {
    ORLEX_FAULT_POINT(Operation::UtilitiesGetLibraryVersion, nullptr);
    if (pVersion == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "GetLibraryVersion: pVersion is null");
    }
    pVersion->major = ORLEX_VERSION_MAJOR;
    pVersion->minor = ORLEX_VERSION_MINOR;
    // The patch number travels in the member called `type`.
    pVersion->type = ORLEX_VERSION_PATCH;
    pVersion->build = ORLEX_VERSION_BUILD;
    return {};
}

}  // namespace Orlex
