// The camera identifier: a value with equality, hashing and conversions to the native form.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include <OrlexManaged/ManagedVelGuid.h>

#include "bus/src/GuidConversion.h"

using OrlexManaged::ManagedVelGuid;

namespace {

// Fills the four words in order, so that a test can state an identifier in one expression.
ManagedVelGuid Guid(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    ManagedVelGuid g;
    g.value0 = a;
    g.value1 = b;
    g.value2 = c;
    g.value3 = d;
    return g;
}

// Adds nothing to its base, so its words can equal a plain identifier's while its class differs.
class DerivedGuid : public ManagedVelGuid {};

}  // namespace

TEST(ManagedVelGuid, NewIdentifierIsZero) {
    ManagedVelGuid g;
    EXPECT_EQ(g, Guid(0, 0, 0, 0));
    EXPECT_EQ(g.GetHashCode(), 0);
}

// The words are combined by exclusive or, so their order does not count and equal words cancel: 1
// ^ 2 ^ 3 ^ 4 is 4 either way round, and 0x12345678 twice gives 0. A lone top bit becomes the
// sign, hence INT32_MIN.
TEST(ManagedVelGuid, HashIsTheXorOfTheWordsAsSigned) {
    struct Case {
        ManagedVelGuid guid;
        int32_t hash;
    } cases[] = {
        {Guid(1, 2, 3, 4), 4},
        {Guid(4, 3, 2, 1), 4},
        {Guid(0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff), 0},
        {Guid(0x80000000, 0, 0, 0), INT32_MIN},
        {Guid(0x12345678, 0, 0, 0x12345678), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.guid.GetHashCode(), c.hash);
    }
    EXPECT_NE(Guid(1, 2, 3, 4), Guid(4, 3, 2, 1));  // same hash, not equal
}

TEST(ManagedVelGuid, EqualityComparesEveryWord) {
    const ManagedVelGuid base = Guid(1, 2, 3, 4);
    EXPECT_TRUE(base == Guid(1, 2, 3, 4));
    EXPECT_FALSE(base != Guid(1, 2, 3, 4));
    // One bit of one word is flipped per round, for instance 1 to 0x101 in the first, so a
    // comparison that skipped a word would fail in exactly that word's round.
    for (int word = 0; word < 4; ++word) {
        ManagedVelGuid other = base;
        uint32_t* words[] = {&other.value0, &other.value1, &other.value2, &other.value3};
        *words[word] ^= 0x100;
        EXPECT_FALSE(base == other) << "word " << word;
        EXPECT_TRUE(base != other) << "word " << word;
    }
}

TEST(ManagedVelGuid, EqualsChecksNullAndTheExactClass) {
    const ManagedVelGuid base = Guid(5, 6, 7, 8);
    ManagedVelGuid same = Guid(5, 6, 7, 8);
    DerivedGuid derived;
    // Assigning through the base reference copies the four words and leaves the object a
    // DerivedGuid. Equals must then refuse it on class alone, in both directions.
    static_cast<ManagedVelGuid&>(derived) = same;
    EXPECT_TRUE(base.Equals(&same));
    EXPECT_FALSE(base.Equals(nullptr));
    EXPECT_FALSE(base.Equals(&derived));
    EXPECT_FALSE(derived.Equals(&base));
    EXPECT_TRUE(derived == base);  // the operator compares words only
}

TEST(ManagedVelGuid, CopyAndSelfAssignment) {
    ManagedVelGuid g = Guid(9, 10, 11, 12);
    ManagedVelGuid& alias = g;
    g = alias;
    EXPECT_EQ(g, Guid(9, 10, 11, 12));
    ManagedVelGuid copy(g);
    // Changed after the copy was made, so the copy proves to hold words of its own.
    g.value0 = 0;
    EXPECT_EQ(copy.value0, 9u);
}

TEST(GuidConversion, RoundTripIsBitForBitAndNullsAreRefused) {
    const ManagedVelGuid g = Guid(0xdeadbeef, 0x80000000, 1, 0xffffffff);
    Orlex::VelGuid native;
    OrlexManaged::detail::ConvertToNativeGuid(&g, &native);
    const uint32_t expected[4] = {0xdeadbeef, 0x80000000, 1, 0xffffffff};
    // The native identifier has to start with the four 32-bit words in order and without gaps,
    // since its raw 16 bytes are compared.
    EXPECT_EQ(std::memcmp(&native, expected, 16), 0);

    // Starts from other values in all four words, so equality can only come from the conversion
    // writing each of them.
    ManagedVelGuid back = Guid(7, 7, 7, 7);
    OrlexManaged::detail::ConvertToManagedGuid(&native, &back);
    EXPECT_EQ(back, g);

    EXPECT_THROW(OrlexManaged::detail::ConvertToNativeGuid(nullptr, &native),
                 std::invalid_argument);
    EXPECT_THROW(OrlexManaged::detail::ConvertToNativeGuid(&g, nullptr), std::invalid_argument);
    EXPECT_THROW(OrlexManaged::detail::ConvertToManagedGuid(nullptr, &back), std::invalid_argument);
    EXPECT_THROW(OrlexManaged::detail::ConvertToManagedGuid(&native, nullptr),
                 std::invalid_argument);
}
