/*
 * Asks the device library for its version and for a description of the host, and prints both as
 * labelled text. Each report fetches one result object and formats it field by field, with a plain
 * word standing in where some of the fields are empty.
 */
#include "Report.h"

#include <ostream>
#include <string>

#include <OrlexManaged/ManagedUtilities.h>

namespace orlex_grab {

namespace {

namespace M = OrlexManaged;

// A value outside the listed ones gives "unknown".
const char* OsTypeName(M::OSType type) {
    switch (type) {
        case M::OSType::WindowsX86:
            return "Windows x86";
        case M::OSType::WindowsX64:
            return "Windows x64";
        case M::OSType::LinuxX86:
            return "Linux x86";
        case M::OSType::LinuxX64:
            return "Linux x64";
        case M::OSType::Mac:
            return "Mac";
        default:
            return "unknown";
    }
}

std::string OrNone(const std::string& text) {
    return text.empty() ? "none" : text;
}

}  // namespace

void PrintVersion(std::ostream& out) {
    // The value of type() fills the PATCH place in the printed version.
    const M::OrxVersion v = M::ManagedUtilities::libraryVersion();
    out << "orlex-grab " << v.major() << '.' << v.minor() << '.' << v.type() << " (build "
        << v.build() << ")\n";
}

void PrintSystem(std::ostream& out) {
    const M::SystemInfo s = M::ManagedUtilities::systemInfo();
    out << "operating system: " << OsTypeName(s.osType()) << ", " << s.osDescription() << '\n'
        << "byte order:       "
        << (s.byteOrder() == M::ByteOrder::LittleEndian ? "little-endian" : "big-endian") << '\n'
        << "memory:           " << s.systemMemorySize() << " MiB\n"
        << "processor:        " << OrNone(s.cpuDescription()) << '\n'
        << "usable cores:     " << s.numCpuCores() << '\n'
        << "camera drivers:   " << OrNone(s.driverList()) << '\n'
        << "libraries:        " << s.libraryList() << '\n'
        << "graphics:         " << OrNone(s.gpuDescription()) << '\n'
        << "screen:           ";
    // Both sizes must be zero for "none". A single zero is still printed as a size.
    if (s.screenWidth() == 0 && s.screenHeight() == 0) {
        out << "none\n";
    } else {
        out << s.screenWidth() << " x " << s.screenHeight() << '\n';
    }
}

}  // namespace orlex_grab
