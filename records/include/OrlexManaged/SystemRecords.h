/*
 * Records describing the host computer and the device library's version, which Translate converts
 * from the native structs and not back. They are storage alone: nothing here queries the system,
 * and a field that was not filled reads as 0 or as an empty text. Texts are taken by value and
 * moved into place, and their getters return references tied to the record's lifetime.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <OrlexManaged/Enumerations.h>

namespace OrlexManaged {

// The host: operating system, byte order, memory, processor, drivers, libraries, graphics adapter
// and screen size.
class SystemInfo {
  public:
    SystemInfo() = default;

    OSType osType() const { return m_osType; }
    void osType(OSType value) { m_osType = value; }
    const std::string& osDescription() const { return m_osDescription; }
    // Assigning a new text invalidates pointers from an earlier osDescription().c_str(), while a
    // reference to the string itself then shows the new text.
    void osDescription(std::string value) { m_osDescription = std::move(value); }
    ByteOrder byteOrder() const { return m_byteOrder; }
    void byteOrder(ByteOrder value) { m_byteOrder = value; }
    uint32_t systemMemorySize() const { return m_systemMemorySize; }
    void systemMemorySize(uint32_t value) { m_systemMemorySize = value; }
    const std::string& cpuDescription() const { return m_cpuDescription; }
    void cpuDescription(std::string value) { m_cpuDescription = std::move(value); }
    uint32_t numCpuCores() const { return m_numCpuCores; }
    void numCpuCores(uint32_t value) { m_numCpuCores = value; }
    const std::string& driverList() const { return m_driverList; }
    // The list is one text, kept as given; no splitting into entries happens here.
    void driverList(std::string value) { m_driverList = std::move(value); }
    const std::string& libraryList() const { return m_libraryList; }
    void libraryList(std::string value) { m_libraryList = std::move(value); }
    const std::string& gpuDescription() const { return m_gpuDescription; }
    void gpuDescription(std::string value) { m_gpuDescription = std::move(value); }
    uint32_t screenWidth() const { return m_screenWidth; }
    void screenWidth(uint32_t value) { m_screenWidth = value; }
    uint32_t screenHeight() const { return m_screenHeight; }
    void screenHeight(uint32_t value) { m_screenHeight = value; }

  private:
    OSType m_osType{};
    std::string m_osDescription;
    // The initial 0 is a placeholder and does not reflect the byte order of the machine running
    // the code.
    ByteOrder m_byteOrder{};
    uint32_t m_systemMemorySize = 0;
    std::string m_cpuDescription;
    uint32_t m_numCpuCores = 0;
    std::string m_driverList;
    std::string m_libraryList;
    std::string m_gpuDescription;
    uint32_t m_screenWidth = 0;
    uint32_t m_screenHeight = 0;
};

// The version of the device library.
class OrxVersion {
  public:
    OrxVersion() = default;

    // The parentheses keep glibc's major() and minor() macros (<sys/sysmacros.h>) out.
    // clang-format off
    uint32_t (major)() const { return m_major; }
    // Where those macros are defined, callers need parentheses as well: `(version.major)()` reads
    // and `(version.major)(2)` writes.
    void (major)(uint32_t value) { m_major = value; }
    uint32_t (minor)() const { return m_minor; }
    void (minor)(uint32_t value) { m_minor = value; }
    // clang-format on
    uint32_t type() const { return m_type; }
    void type(uint32_t value) { m_type = value; }
    uint32_t build() const { return m_build; }
    void build(uint32_t value) { m_build = value; }

  private:
    // The class has no ordering operator. Compare the parts as numbers, major before minor: as
    // text, "2.10" would sort before "2.9".
    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    uint32_t m_type = 0;
    uint32_t m_build = 0;
};

}  // namespace OrlexManaged
