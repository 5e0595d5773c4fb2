/*
 * Reads host files in layers: ReadNumber parses the line that ReadFirstLine trims out of the bytes
 * ReadFile collects. A failure in a lower layer passes up as nullopt, so callers of ReadNumber
 * cannot tell a missing file from one without a number. CopyToField stands apart and fills
 * fixed-size text fields.
 */
#include "native/utilities/src/HostFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace Orlex::util {

std::optional<std::string> ReadFile(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        // A read may bring more than is still wanted: with a limit of 5000, a second block of 4096
        // bytes adds only 904. A longer file is cut without an error.
        out.append(buffer, std::min(static_cast<size_t>(n), limit - out.size()));
    }
    ::close(fd);
    return out;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
    auto text = ReadFile(path, 4096);
    if (!text) {
        return std::nullopt;
    }
    std::string_view line(*text);
    line = line.substr(0, line.find('\n'));
    return std::string(Trim(line));
}

std::optional<uint64_t> ReadNumber(const std::string& path) {
    auto line = ReadFirstLine(path);
    if (!line || line->empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), value);
    // The whole line must be digits: "12 kB" stops early and gives nothing, as does a value beyond
    // 64 bits.
    if (ec != std::errc() || end != line->data() + line->size()) {
        return std::nullopt;
    }
    return value;
}

void CopyToField(std::string_view text, char* field, size_t size) {
    // Needs a size of at least 1, as one byte is kept for the NUL. For "aé" (3 bytes) and size 3,
    // n starts at 2, inside the é, and steps back to 1.
    size_t n = std::min(text.size(), size - 1);
    if (n < text.size()) {
        // Step back over UTF-8 continuation bytes so no character is cut in half.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

}  // namespace Orlex::util
