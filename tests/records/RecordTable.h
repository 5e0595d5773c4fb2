#pragma once

// Table-driven checks of the record conversions. A table lists, for one native record, every
// field with its offset, size, public member and native default, the way the record's layout
// table reads. The checks build native records byte by byte from it, convert them, and compare
// every public member; and convert public records back and compare every byte of the result,
// including reserved blocks, alignment gaps and unlisted bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "records/src/Translate.h"

namespace records_test {

using Bytes = std::vector<uint8_t>;

// Every byte of a native record before a conversion writes it: any byte still holding it
// afterwards was left alone.
inline constexpr uint8_t kUntouched = 0xA5;

enum class Kind {
    Number,   // integers, floats and enumerations, copied bit for bit
    Bool,     // one byte, any non-zero value true
    Text,     // 512-byte NUL-terminated text
    Address,  // MAC or IPv4 address bytes
    Fixed,    // native field with no public member (never read or written by a conversion)
};

template <typename P>
struct Field {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;
    Kind kind = Kind::Number;
    bool isFloat = false;
    // Native default constructor's value; nullopt where it leaves the field unset. Texts and
    // addresses: 0 means all bytes zero.
    std::optional<int64_t> nativeDefault;

    std::function<uint64_t(const P&)> getBits;  // Number, Bool (0 or 1)
    std::function<void(P&, uint64_t)> setBits;
    std::function<std::string(const P&)> getText;
    std::function<void(P&, std::string)> setText;
    std::function<std::optional<Bytes>(const P&)> getAddress;
    std::function<void(P&, const Bytes&)> setAddress;
};

template <typename P>
struct Table {
    std::vector<Field<P>> fields;
    // Byte ranges (offset, size) that the native default constructor zeroes and that no
    // public member maps to: reserved blocks, and arrays converted outside the table.
    std::vector<std::pair<std::size_t, std::size_t>> zeroRanges;
    // Byte ranges that the native default constructor leaves unset and no public member maps
    // to (the reserved block of a record without defaults).
    std::vector<std::pair<std::size_t, std::size_t>> unsetRanges;
    // Alignment gaps (offset, size): no defined content, never read or written.
    std::vector<std::pair<std::size_t, std::size_t>> gaps;
    // The public constructor gives the native defaults (otherwise: all zero, false, empty,
    // absent).
    bool publicDefaultsAreNativeDefaults = false;
};

// Bit patterns of public member values.
template <typename T>
uint64_t ToBits(T value) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<uint32_t>(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<uint32_t>(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? 1 : 0;
    } else {
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
}

template <typename T>
T FromBits(uint64_t bits) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(static_cast<uint32_t>(bits)));
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(static_cast<uint32_t>(bits));
    } else if constexpr (std::is_same_v<T, bool>) {
        return bits != 0;
    } else {
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
    }
}

template <typename P, typename Get, typename Set>
Field<P> MakeNumber(const char* name, std::size_t offset, Get get, Set set,
                    std::optional<int64_t> nativeDefault, Kind kind = Kind::Number) {
    using T = std::remove_cvref_t<std::invoke_result_t<Get, const P&>>;
    Field<P> f;
    f.name = name;
    f.offset = offset;
    f.size = sizeof(T);
    f.kind = kind;
    f.isFloat = std::is_same_v<T, float>;
    f.nativeDefault = nativeDefault;
    f.getBits = [get](const P& p) { return ToBits<T>(get(p)); };
    f.setBits = [set](P& p, uint64_t bits) { set(p, FromBits<T>(bits)); };
    return f;
}

template <typename P, typename Get, typename Set>
Field<P> MakeText(const char* name, std::size_t offset, Get get, Set set) {
    Field<P> f;
    f.name = name;
    f.offset = offset;
    f.size = Orlex::kTextFieldSize;
    f.kind = Kind::Text;
    f.nativeDefault = 0;
    f.getText = [get](const P& p) { return std::string(get(p)); };
    f.setText = set;
    return f;
}

template <typename P, typename Get, typename Set>
Field<P> MakeAddress(const char* name, std::size_t offset, std::size_t size, Get get, Set set) {
    using Address = typename std::remove_cvref_t<std::invoke_result_t<Get, const P&>>::value_type;
    Field<P> f;
    f.name = name;
    f.offset = offset;
    f.size = size;
    f.kind = Kind::Address;
    f.nativeDefault = 0;
    f.getAddress = [get](const P& p) -> std::optional<Bytes> {
        const auto& address = get(p);
        if (!address) {
            return std::nullopt;
        }
        return address->GetAddressBytes();
    };
    f.setAddress = [set](P& p, const Bytes& bytes) { set(p, Address(std::span(bytes))); };
    return f;
}

template <typename P>
Field<P> MakeFixed(const char* name, std::size_t offset, std::size_t size, int64_t nativeDefault) {
    Field<P> f;
    f.name = name;
    f.offset = offset;
    f.size = size;
    f.kind = Kind::Fixed;
    f.nativeDefault = nativeDefault;
    return f;
}

// Table rows. `P` is the public class of the table being built; `path` the member's accessor
// path (e.g. serialNumber, configROM().keyword).
#define NUM(path, offset, def) \
    MakeNumber<P>(             \
        #path, offset, [](const P& p) { return p.path(); }, [](P& p, auto v) { p.path(v); }, def)
#define BOOL(path, offset, def)                                                                   \
    MakeNumber<P>(                                                                                \
        #path, offset, [](const P& p) { return p.path(); }, [](P& p, auto v) { p.path(v); }, def, \
        Kind::Bool)
#define TEXT(path, offset)                                                        \
    MakeText<P>(                                                                  \
        #path, offset, [](const P& p) -> const std::string& { return p.path(); }, \
        [](P& p, std::string v) { p.path(std::move(v)); })
#define ADDRESS(path, offset, size)                                              \
    MakeAddress<P>(                                                              \
        #path, offset, size, [](const P& p) -> const auto& { return p.path(); }, \
        [](P& p, auto v) { p.path(std::move(v)); })
#define FIXED(name, offset, size, def) MakeFixed<P>(name, offset, size, def)
#define UNSET std::nullopt

// ---------------------------------------------------------------------------------------------
// Values a check puts into field `index`. Two variants, so that a member that ignores its field
// (or reads another field) cannot match both.

// Integer patterns: byte 0 is the field's index (distinct per field), the top bit is set (bit
// 31 of masks, negative enumerations and 64-bit seconds above 2^32 all pass through).
inline uint64_t NumberPattern(std::size_t index, std::size_t size, bool isFloat, int variant) {
    if (isFloat) {
        return std::bit_cast<uint32_t>(1.5f + static_cast<float>(index) + 100.0f * variant);
    }
    uint64_t bits = 0;
    for (std::size_t k = 0; k < size; ++k) {
        const uint64_t byte =
            k == 0 ? (index + 1 + 64 * variant) & 0xFF : (k + 1 == size ? 0x80 | k : 0x30 + k);
        bits |= byte << (8 * k);
    }
    return bits;
}

// A native boolean byte: variant 0 gives 0 or 2, variant 1 gives 0xFF or 0, by index.
inline uint8_t BoolByte(std::size_t index, int variant) {
    const bool odd = index % 2 == 1;
    return variant == 0 ? (odd ? 2 : 0) : (odd ? 0 : 0xFF);
}

// Variant 0: a short text, its NUL, then non-NUL bytes that must not be read. Variant 1: all
// 512 bytes non-NUL.
inline std::string TextPattern(std::size_t index, int variant) {
    const char letter = static_cast<char>('a' + index % 26);
    if (variant == 0) {
        return "text " + std::to_string(index);
    }
    return std::string(Orlex::kTextFieldSize, letter);
}

inline Bytes AddressPattern(std::size_t index, std::size_t size, int variant) {
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = variant == 0 ? static_cast<uint8_t>(0xC0 + index + k) : 0;
    }
    return bytes;
}

inline void PutNumber(Bytes& record, std::size_t offset, std::size_t size, uint64_t bits) {
    for (std::size_t k = 0; k < size; ++k) {
        record[offset + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
}

template <typename N>
N FromBytes(const Bytes& bytes) {
    static_assert(std::is_trivially_copyable_v<N>);
    N record;
    std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof(N));
    return record;
}

template <typename N>
Bytes ToBytes(const N& record) {
    Bytes bytes(sizeof(N));
    std::memcpy(bytes.data(), static_cast<const void*>(&record), sizeof(N));
    return bytes;
}

// A native record constructed in place over bytes the test controls. Copies of a record need
// not keep its alignment gaps, so checks that look at every byte inspect the record where it
// lives.
template <typename N>
class InPlace {
  public:
    // Default-constructs the record (not zeroed), then sets every byte to `fill`.
    explicit InPlace(uint8_t fill = kUntouched) {
        static_assert(std::is_trivially_copyable_v<N> && std::is_trivially_destructible_v<N>);
        m_record = ::new (static_cast<void*>(m_storage)) N;
        std::memset(m_storage, fill, sizeof(N));
    }
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;

    N* get() { return m_record; }
    Bytes bytes() const { return Bytes(m_storage, m_storage + sizeof(N)); }

  private:
    alignas(N) uint8_t m_storage[sizeof(N)];
    N* m_record;
};

// Lists the offsets where two records differ, for failure messages.
inline std::string Differences(const Bytes& actual, const Bytes& expected) {
    std::string out;
    int shown = 0;
    for (std::size_t i = 0; i < actual.size() && shown < 16; ++i) {
        if (actual[i] != expected[i]) {
            out += " @" + std::to_string(i) + ": " + std::to_string(actual[i]) + " expected " +
                   std::to_string(expected[i]) + ";";
            ++shown;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The checks

// Native to public: every member receives its field's value by its field rule.
template <typename N, typename P>
void CheckToMgd(const Table<P>& table, int variant) {
    Bytes bytes(sizeof(N), kUntouched);
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const Field<P>& f = table.fields[i];
        switch (f.kind) {
            case Kind::Number:
                PutNumber(bytes, f.offset, f.size, NumberPattern(i, f.size, f.isFloat, variant));
                break;
            case Kind::Bool:
                bytes[f.offset] = BoolByte(i, variant);
                break;
            case Kind::Text: {
                const std::string text = TextPattern(i, variant);
                std::fill_n(bytes.begin() + f.offset, f.size, 'Z');
                std::copy(text.begin(), text.end(), bytes.begin() + f.offset);
                if (text.size() < f.size) {
                    bytes[f.offset + text.size()] = 0;
                }
                break;
            }
            case Kind::Address: {
                const Bytes address = AddressPattern(i, f.size, variant);
                std::copy(address.begin(), address.end(), bytes.begin() + f.offset);
                break;
            }
            case Kind::Fixed:
                break;
        }
    }
    const N native = FromBytes<N>(bytes);
    P mgd;
    OrlexManaged::Translate::ToMgd(&native, mgd);

    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const Field<P>& f = table.fields[i];
        SCOPED_TRACE(f.name + " at offset " + std::to_string(f.offset));
        switch (f.kind) {
            case Kind::Number:
                EXPECT_EQ(f.getBits(mgd), NumberPattern(i, f.size, f.isFloat, variant));
                break;
            case Kind::Bool:
                EXPECT_EQ(f.getBits(mgd), BoolByte(i, variant) != 0 ? 1u : 0u);
                break;
            case Kind::Text:
                EXPECT_EQ(f.getText(mgd), TextPattern(i, variant));
                break;
            case Kind::Address:
                ASSERT_TRUE(f.getAddress(mgd).has_value());
                EXPECT_EQ(*f.getAddress(mgd), AddressPattern(i, f.size, variant));
                break;
            case Kind::Fixed:
                break;
        }
    }
}

// Public to native: every listed field holds its member's value by its field rule, and every
// other byte (reserved, gaps, fields without a public member) is left as it was.
template <typename N, typename P>
void CheckToNative(const Table<P>& table, int variant) {
    P mgd;
    Bytes expected(sizeof(N), kUntouched);
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const Field<P>& f = table.fields[i];
        switch (f.kind) {
            case Kind::Number: {
                const uint64_t bits = NumberPattern(i, f.size, f.isFloat, variant);
                f.setBits(mgd, bits);
                PutNumber(expected, f.offset, f.size, bits);
                break;
            }
            case Kind::Bool: {
                const bool value = BoolByte(i, variant) != 0;
                f.setBits(mgd, value);
                expected[f.offset] = value ? 1 : 0;
                break;
            }
            case Kind::Text: {
                // The longest text that fits: 511 bytes and the NUL in the last byte.
                std::string text = TextPattern(i, variant).substr(0, f.size - 1);
                std::fill_n(expected.begin() + f.offset, f.size, 0);
                std::copy(text.begin(), text.end(), expected.begin() + f.offset);
                f.setText(mgd, std::move(text));
                break;
            }
            case Kind::Address: {
                const Bytes address = AddressPattern(i, f.size, variant);
                f.setAddress(mgd, address);
                std::copy(address.begin(), address.end(), expected.begin() + f.offset);
                break;
            }
            case Kind::Fixed:
                break;
        }
    }
    InPlace<N> native;
    OrlexManaged::Translate::ToNative(mgd, native.get());
    const Bytes actual = native.bytes();
    EXPECT_EQ(actual, expected) << Differences(actual, expected);
}

// The native default constructor: every field with a default holds it, reserved blocks are
// zero, and fields it leaves unset keep whatever the memory held. Alignment gaps are not
// checked: their content is undefined either way.
template <typename N, typename P>
void CheckNativeDefaults(const Table<P>& table) {
    alignas(N) uint8_t storage[sizeof(N)];
    std::memset(storage, kUntouched, sizeof(N));
    N* native = ::new (static_cast<void*>(storage)) N;  // default-initialised, not zeroed
    Bytes actual(storage, storage + sizeof(N));
    native->~N();

    Bytes expected(sizeof(N), kUntouched);
    std::vector<bool> checked(sizeof(N), false);
    for (const Field<P>& f : table.fields) {
        if (f.nativeDefault) {
            PutNumber(expected, f.offset, std::min<std::size_t>(f.size, 8),
                      static_cast<uint64_t>(*f.nativeDefault));
            if (f.size > 8) {
                std::fill_n(expected.begin() + f.offset, f.size, 0);
            }
        }
        std::fill_n(checked.begin() + f.offset, f.size, true);
    }
    for (const auto& [offset, size] : table.zeroRanges) {
        std::fill_n(expected.begin() + offset, size, 0);
        std::fill_n(checked.begin() + offset, size, true);
    }
    for (const auto& [offset, size] : table.unsetRanges) {
        std::fill_n(checked.begin() + offset, size, true);
    }
    for (const auto& [offset, size] : table.gaps) {
        std::copy_n(expected.begin() + offset, size, actual.begin() + offset);
        std::fill_n(checked.begin() + offset, size, true);
    }
    ASSERT_TRUE(std::all_of(checked.begin(), checked.end(), [](bool b) { return b; }))
        << "table does not cover the record";
    EXPECT_EQ(actual, expected) << Differences(actual, expected);
}

// A new public record holds zero, false, empty texts and absent addresses, unless its table
// says it starts with the native defaults.
template <typename P>
void CheckPublicDefaults(const Table<P>& table) {
    const P mgd;
    for (const Field<P>& f : table.fields) {
        SCOPED_TRACE(f.name);
        switch (f.kind) {
            case Kind::Number:
            case Kind::Bool: {
                uint64_t expected = 0;
                if (table.publicDefaultsAreNativeDefaults && f.nativeDefault) {
                    expected = static_cast<uint64_t>(*f.nativeDefault) &
                               (f.size == 8 ? ~0ull : ((1ull << (8 * f.size)) - 1));
                }
                EXPECT_EQ(f.getBits(mgd), expected);
                break;
            }
            case Kind::Text:
                EXPECT_EQ(f.getText(mgd), "");
                break;
            case Kind::Address:
                EXPECT_FALSE(f.getAddress(mgd).has_value());
                break;
            case Kind::Fixed:
                break;
        }
    }
}

}  // namespace records_test
