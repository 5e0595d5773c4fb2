#pragma once

#include <iosfwd>

// What orlex-grab prints for --version and --system. Both throw OrxException when the device
// library cannot answer.
namespace orlex_grab {

// One line: "orlex-grab MAJOR.MINOR.PATCH (build N)", the device library's version, which is
// the version find_package and pkg-config report for the installed package.
void PrintVersion(std::ostream& out);

// The host as the library sees it, one field of SystemInfo a line.
void PrintSystem(std::ostream& out);

}  // namespace orlex_grab
