#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small readers of host files (/proc, /sys, /etc) shared by the utilities.
namespace Orlex::util {

// The whole file, or nothing when it cannot be read. Reads at most `limit` bytes.
std::optional<std::string> ReadFile(const std::string& path, size_t limit = 1 << 20);
// The file's first line without its line break, spaces trimmed at both ends.
std::optional<std::string> ReadFirstLine(const std::string& path);
// The file's first line as an unsigned decimal number.
std::optional<uint64_t> ReadNumber(const std::string& path);

std::string_view Trim(std::string_view text);

// Copies `text` into a fixed text field of `size` bytes, NUL-terminated, cut at a character
// boundary of UTF-8 when it is too long.
void CopyToField(std::string_view text, char* field, size_t size);

}  // namespace Orlex::util
