#pragma once

// The field rules that every record conversion applies. Each kind of native field is read and
// written here once; the conversions in Translate*.cpp only say which rule each member takes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace OrlexManaged::detail {

// Booleans: one byte. Any non-zero byte reads as true (the byte is read as a byte, so values
// other than 0 and 1 are safe); true is written as 1.
inline bool ReadBool(const bool& field) {
    unsigned char byte;
    std::memcpy(&byte, &field, 1);
    return byte != 0;
}

inline void WriteBool(bool value, bool& field) {
    const unsigned char byte = value ? 1 : 0;
    std::memcpy(&field, &byte, 1);
}

// Texts: the bytes before the first NUL, never more than the field holds (a field without a
// NUL gives all its bytes).
template <std::size_t N>
std::string ReadText(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

// Throws std::invalid_argument naming `member` unless `text` fits a field of N bytes with its
// terminating NUL and holds no NUL of its own (which would cut it short when read back).
template <std::size_t N>
void CheckText(std::string_view text, const char* member) {
    if (text.size() > N - 1) {
        throw std::invalid_argument(std::string(member) + ": text of " +
                                    std::to_string(text.size()) + " bytes does not fit the " +
                                    std::to_string(N) + "-byte field (at most " +
                                    std::to_string(N - 1) + " bytes and a NUL)");
    }
    if (text.find('\0') != std::string_view::npos) {
        throw std::invalid_argument(std::string(member) + ": text holds a NUL byte at " +
                                    std::to_string(text.find('\0')));
    }
}

// Writes a text already checked by CheckText: its bytes, then zeros to the end of the field.
template <std::size_t N>
void WriteText(std::string_view text, char (&field)[N]) {
    std::memcpy(field, text.data(), text.size());
    std::memset(field + text.size(), 0, N - text.size());
}

// Addresses: the first N bytes of `bytes` into the N-byte field. Fewer than N bytes throw
// std::out_of_range naming `what` before anything is written.
template <std::size_t N>
void WriteOctets(std::span<const uint8_t> bytes, uint8_t (&field)[N], const char* what) {
    if (bytes.size() < N) {
        throw std::out_of_range(std::string(what) + ": address has " +
                                std::to_string(bytes.size()) + " bytes, the native field needs " +
                                std::to_string(N));
    }
    std::memcpy(field, bytes.data(), N);
}

// Fixed arrays of readings with a separate count: appends the first `count` entries to `list`,
// but never more than the array holds.
template <std::size_t N>
void AppendReadings(const float (&array)[N], uint32_t count, std::vector<float>& list) {
    const std::size_t valid = count < N ? count : N;
    list.insert(list.end(), array, array + valid);
}

}  // namespace OrlexManaged::detail
