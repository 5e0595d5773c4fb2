// ManagedImageStatistics and ManagedImage::CalculateStatistics over the real native library:
// channel selection, results, the histogram copy rules and the error paths.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/ManagedImageStatistics.h>
#include <OrlexManaged/OrxException.h>

#include "image/src/StatisticsAccess.h"

using namespace OrlexManaged;

namespace {

// Runs the managed statistics classes end to end on small images whose results can be worked out
// by hand. Most tests follow one order: select channels on a ManagedImageStatistics, pass it to
// CalculateStatistics of an image, then query it. FourColours supplies the shared colour image and
// ThrownType turns an OrxException into a comparable error type. Native refusals arrive as
// OrxException, while a bad histogram array or a disposed object raises a standard exception.
// Out-parameters start with recognisable values, so the tests can tell what a failed call has
// written.
constexpr int kChannels = 7;

// Gives Ok when the call throws nothing, so one comparison covers both outcomes. Exceptions of
// other types pass through and fail the test.
template <typename F>
ErrorType ThrownType(F&& f) {
    try {
        f();
    } catch (const OrxException& e) {
        return e.Type();
    }
    return ErrorType::Ok;
}

// Does no range check, which lets the error tests build channels such as -1 and 7.
StatisticsChannel Ch(int c) {
    return static_cast<StatisticsChannel>(c);
}

// Two rows of two BGR pixels: red, green / blue, mid grey; rows padded to 8 bytes.
struct FourColours {
    // The padding value 9 occurs in no expected histogram, so counting a padding byte would be
    // noticed.
    std::vector<uint8_t> pixels{0,   0, 255, 0,   255, 0,   9, 9,   // red, green, padding
                                255, 0, 0,   128, 128, 128, 9, 9};  // blue, grey, padding
    // Must stay below pixels: members are initialised in the order of their declaration, and this
    // one uses the vector's address and size. A row has 6 bytes of pixels and 2 of padding, which
    // gives the stride of 8.
    ManagedImage image{
        2, 2, 8, pixels.data(), static_cast<uint32_t>(pixels.size()), PixelFormat::PixelFormatBgr};
};

TEST(ManagedImageStatistics, ComputesEveryChannelOfAColourImage) {
    FourColours f;
    ManagedImageStatistics stats;
    stats.EnableAll();
    f.image.CalculateStatistics(stats);

    struct Expected {
        StatisticsChannel channel;
        // Top of the channel's scale, not of the values found. The histogram has one entry more:
        // 360 for hue and 256 for the others.
        uint32_t rangeMax;
        uint32_t lo, hi;
        float mean;
        std::vector<std::pair<int, int>> counts;  // (value, count); every other entry is 0
    };
    // Each pixel adds one sample per channel, so the counts of a row add up to 4 and the mean is
    // the sum of the values divided by 4. Hue has 0 twice, once for red and once for grey, which
    // gives (120 + 240) / 4 = 90.
    const Expected expected[] = {
        // Luma of red 76, green 150, blue 29, grey 128.
        {StatisticsChannel::Grey,
         255,
         29,
         150,
         (76 + 150 + 29 + 128) / 4.0f,
         {{29, 1}, {76, 1}, {128, 1}, {150, 1}}},
        {StatisticsChannel::Red, 255, 0, 255, (255 + 128) / 4.0f, {{0, 2}, {128, 1}, {255, 1}}},
        {StatisticsChannel::Green, 255, 0, 255, (255 + 128) / 4.0f, {{0, 2}, {128, 1}, {255, 1}}},
        {StatisticsChannel::Blue, 255, 0, 255, (255 + 128) / 4.0f, {{0, 2}, {128, 1}, {255, 1}}},
        // Grey has hue 0 and saturation 0.
        {StatisticsChannel::Hue, 359, 0, 240, (120 + 240) / 4.0f, {{0, 2}, {120, 1}, {240, 1}}},
        {StatisticsChannel::Saturation, 255, 0, 255, 3 * 255 / 4.0f, {{0, 1}, {255, 3}}},
        {StatisticsChannel::Lightness, 255, 128, 128, 128.0f, {{128, 4}}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(static_cast<int>(e.channel));
        EXPECT_TRUE(stats.GetChannelStatus(e.channel));
        uint32_t rangeMin = 9, rangeMax = 9, lo = 9, hi = 9, n = 9;
        float mean = -1;
        // Filled with -7 because counts are never negative: an entry the copy left out would
        // differ from the 0 expected there.
        std::vector<int32_t> histogram(e.rangeMax + 1, -7);
        stats.GetStatistics(e.channel, rangeMin, rangeMax, lo, hi, n, mean, histogram);
        EXPECT_EQ(rangeMin, 0u);
        EXPECT_EQ(rangeMax, e.rangeMax);
        EXPECT_EQ(lo, e.lo);
        EXPECT_EQ(hi, e.hi);
        EXPECT_EQ(n, e.rangeMax + 1);
        EXPECT_FLOAT_EQ(mean, e.mean);
        std::vector<int32_t> want(e.rangeMax + 1, 0);
        for (auto [value, count] : e.counts) {
            want[value] = count;
        }
        EXPECT_EQ(histogram, want);
    }
}

TEST(ManagedImageStatistics, ChannelSelectionOperations) {
    using Select = void (ManagedImageStatistics::*)();
    // The selection methods share one signature, so the table can hold them as member pointers and
    // the loop can apply them in turn.
    struct Case {
        const char* name;
        Select select;
        std::array<bool, kChannels> on;
    };
    const Case cases[] = {
        {"EnableAll", &ManagedImageStatistics::EnableAll, {1, 1, 1, 1, 1, 1, 1}},
        {"DisableAll", &ManagedImageStatistics::DisableAll, {}},
        {"EnableGreyOnly", &ManagedImageStatistics::EnableGreyOnly, {1, 0, 0, 0, 0, 0, 0}},
        {"EnableRGBOnly", &ManagedImageStatistics::EnableRGBOnly, {0, 1, 1, 1, 0, 0, 0}},
        {"EnableHSLOnly", &ManagedImageStatistics::EnableHSLOnly, {0, 0, 0, 0, 1, 1, 1}},
    };
    ManagedImageStatistics stats;
    // This has to run before the table below, since it describes the object before its first
    // selection call.
    for (int c = 0; c < kChannels; ++c) {
        EXPECT_FALSE(stats.GetChannelStatus(Ch(c))) << "a new object has every channel off";
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // From both extremes, so that each operation is seen to switch channels off as well as on.
        for (Select from :
             {&ManagedImageStatistics::EnableAll, &ManagedImageStatistics::DisableAll}) {
            (stats.*from)();
            (stats.*k.select)();
            for (int c = 0; c < kChannels; ++c) {
                EXPECT_EQ(stats.GetChannelStatus(Ch(c)), k.on[c]) << "channel " << c;
            }
        }
    }
    // Clears the state left by the table, so that just the single-channel calls that follow decide
    // the result. Red goes on and off again to show that one channel can be cleared without
    // touching another.
    stats.DisableAll();
    stats.SetChannelStatus(StatisticsChannel::Saturation, true);
    stats.SetChannelStatus(StatisticsChannel::Red, true);
    stats.SetChannelStatus(StatisticsChannel::Red, false);
    for (int c = 0; c < kChannels; ++c) {
        // Index 5 is saturation, the one channel still on.
        EXPECT_EQ(stats.GetChannelStatus(Ch(c)), c == 5) << "channel " << c;
    }

    // The selection decides what the calculation computes.
    FourColours f;
    f.image.CalculateStatistics(stats);
    uint32_t n = 0;
    // The count query does not throw for a channel that was left out; it reports 0, while a
    // computed 8-bit channel reports 256.
    stats.GetNumPixelValues(StatisticsChannel::Saturation, n);
    EXPECT_EQ(n, 256u);
    stats.GetNumPixelValues(StatisticsChannel::Red, n);
    EXPECT_EQ(n, 0u);
}

TEST(ManagedImageStatistics, NativeRefusalsArriveAsOrxException) {
    ManagedImageStatistics stats;
    // These values are checked again after the failing queries, so they must differ from what a
    // getter might write by default.
    uint32_t a = 1, b = 2;
    float mean = 3;
    std::vector<int32_t> histogram(4, 5);
    // Channels outside Grey .. Lightness.
    for (int bad : {-1, 7, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ThrownType([&] { stats.GetChannelStatus(Ch(bad)); }),
                  ErrorType::InvalidParameter);
        EXPECT_EQ(ThrownType([&] { stats.SetChannelStatus(Ch(bad), true); }),
                  ErrorType::InvalidParameter);
        EXPECT_EQ(ThrownType([&] { stats.GetRange(Ch(bad), a, b); }), ErrorType::InvalidParameter);
        EXPECT_EQ(ThrownType([&] { stats.GetNumPixelValues(Ch(bad), a); }),
                  ErrorType::InvalidParameter);
        EXPECT_EQ(ThrownType([&] { stats.GetHistogram(Ch(bad), histogram); }),
                  ErrorType::InvalidParameter);
    }
    try {
        stats.SetChannelStatus(Ch(7), true);
        FAIL() << "no exception";
    } catch (const OrxException& e) {
        // The native description has to survive the way into the managed exception, including the
        // number of the refused channel.
        EXPECT_NE(e.NativeErrorTrace().find("statistics channel 7"), std::string::npos)
            << e.NativeErrorTrace();
    }
    // A channel without results: value queries fail, and write nothing.
    EXPECT_EQ(ThrownType([&] { stats.GetRange(StatisticsChannel::Grey, a, b); }),
              ErrorType::NotFound);
    EXPECT_EQ(ThrownType([&] { stats.GetPixelValueRange(StatisticsChannel::Grey, a, b); }),
              ErrorType::NotFound);
    EXPECT_EQ(ThrownType([&] { stats.GetMean(StatisticsChannel::Grey, mean); }),
              ErrorType::NotFound);
    // Covers the queries with a bad channel as well, since a and b were passed to those too.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(mean, 3.0f);

    // An image without pixels cannot be calculated; the previous results stay.
    FourColours f;
    // Real results are needed first; without them the check at the end could not tell kept results
    // from none.
    stats.EnableGreyOnly();
    f.image.CalculateStatistics(stats);
    ManagedImage empty;
    try {
        empty.CalculateStatistics(stats);
        FAIL() << "no exception";
    } catch (const OrxException& e) {
        EXPECT_EQ(e.Type(), ErrorType::InvalidParameter);
        EXPECT_NE(e.NativeErrorTrace().find("no pixels"), std::string::npos)
            << e.NativeErrorTrace();
    }
    // The values are those of the colour image, 29 for blue and 150 for green, so the refused call
    // has not cleared them.
    stats.GetPixelValueRange(StatisticsChannel::Grey, a, b);
    EXPECT_EQ(a, 29u);
    EXPECT_EQ(b, 150u);
}

TEST(ManagedImageStatistics, RecalculationReplacesEveryChannel) {
    FourColours f;
    ManagedImageStatistics stats;
    stats.EnableAll();
    f.image.CalculateStatistics(stats);
    // The same object on another image, with another selection: disabled channels lose their
    // results, enabled ones describe the new image.
    ManagedImage mono(3, 5, PixelFormat::PixelFormatMono16);
    stats.EnableGreyOnly();
    mono.CalculateStatistics(stats);
    uint32_t lo = 9, hi = 9, n = 9;
    stats.GetRange(StatisticsChannel::Grey, lo, hi);
    EXPECT_EQ(hi, 65535u);
    stats.GetPixelValueRange(StatisticsChannel::Grey, lo, hi);
    // The pixels of this image are all 0, so both ends of the value range are 0 instead of the
    // earlier 29 and 150.
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    // Hue had 360 entries after the first calculation. Switching it off and calculating again must
    // drop them, not leave them describing the old image.
    stats.GetNumPixelValues(StatisticsChannel::Hue, n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ThrownType([&] { stats.GetRange(StatisticsChannel::Hue, lo, hi); }),
              ErrorType::NotFound);
}

TEST(ManagedImageStatistics, HistogramCopyRules) {
    FourColours f;
    ManagedImageStatistics stats;
    // Leaves red without results, which the first part needs, and hue with 360 entries for the
    // length checks.
    stats.EnableHSLOnly();
    f.image.CalculateStatistics(stats);

    // No entries: nothing is touched, an empty or missing array is fine.
    stats.GetHistogram(StatisticsChannel::Red, std::span<int32_t>());
    std::vector<int32_t> untouched(3, 42);
    stats.GetHistogram(StatisticsChannel::Red, untouched);
    EXPECT_EQ(untouched, std::vector<int32_t>(3, 42));

    // A longer array keeps its extra entries.
    std::vector<int32_t> longer(400, -1);
    stats.GetHistogram(StatisticsChannel::Hue, longer);
    // Red and grey both count at hue 0, green at 120. Entry 359 is the last one copied and holds
    // 0; entry 360 keeps its -1.
    EXPECT_EQ(longer[0], 2);
    EXPECT_EQ(longer[120], 1);
    EXPECT_EQ(longer[359], 0);
    EXPECT_EQ(longer[360], -1);
    EXPECT_EQ(longer[399], -1);

    // A shorter one gets what fits, then std::out_of_range; nothing beyond it is written.
    std::vector<int32_t> backing(200, -1);
    // The span covers 150 of the 200 entries, so a write just past its end still lands in memory
    // the test owns and can be seen at entry 150.
    std::span<int32_t> shorter(backing.data(), 150);
    EXPECT_THROW(stats.GetHistogram(StatisticsChannel::Hue, shorter), std::out_of_range);
    EXPECT_EQ(backing[0], 2);
    // The copy reaches entry 149, so green at 120 arrives while blue at 240 is cut off.
    EXPECT_EQ(backing[120], 1);
    EXPECT_EQ(backing[149], 0);
    EXPECT_EQ(backing[150], -1);

    // A missing array with entries to copy.
    EXPECT_THROW(stats.GetHistogram(StatisticsChannel::Hue, std::span<int32_t>()),
                 std::invalid_argument);
}

TEST(ManagedImageStatistics, GetStatisticsStopsAtTheFirstFailure) {
    // The values count up in the order in which GetStatistics fills them, so the helper below can
    // compute each expected value as 11 plus its index.
    uint32_t rangeMin = 11, rangeMax = 12, lo = 13, hi = 14, n = 15;
    float mean = 16;
    std::vector<int32_t> histogram(4, 17);
    // Checks that the outputs from position first onwards still hold their starting values. The
    // mean follows the five integers as position 5, and the histogram comes last, so it is checked
    // on each call.
    auto untouchedFrom = [&](int first) {
        const uint32_t* values[] = {&rangeMin, &rangeMax, &lo, &hi, &n};
        for (int i = first; i < 5; ++i) {
            EXPECT_EQ(*values[i], 11u + i) << "out-parameter " << i;
        }
        if (first <= 5) {
            EXPECT_EQ(mean, 16.0f);
        }
        EXPECT_EQ(histogram, std::vector<int32_t>(4, 17));
    };

    ManagedImageStatistics stats;
    // Nothing computed: the first query fails and nothing is written.
    EXPECT_EQ(ThrownType([&] {
                  stats.GetStatistics(StatisticsChannel::Lightness, rangeMin, rangeMax, lo, hi, n,
                                      mean, histogram);
              }),
              ErrorType::NotFound);
    untouchedFrom(0);

    // A single-row Bayer image has no whole 2 x 2 tile: lightness has a scale but counted no
    // pixel, so the range is written and the pixel-value range fails.
    std::vector<uint8_t> row{10, 20, 30, 40, 50};
    ManagedImage bayer(1, 5, 5, row.data(), 5, PixelFormat::PixelFormatRaw8, BayerTileFormat::RGGB);
    stats.EnableAll();
    bayer.CalculateStatistics(stats);
    EXPECT_EQ(ThrownType([&] {
                  stats.GetStatistics(StatisticsChannel::Lightness, rangeMin, rangeMax, lo, hi, n,
                                      mean, histogram);
              }),
              ErrorType::NotFound);
    // The range is the first query and succeeds, replacing 11 and 12. The value range then fails,
    // so positions 2 and later must be unchanged.
    EXPECT_EQ(rangeMin, 0u);
    EXPECT_EQ(rangeMax, 255u);
    untouchedFrom(2);

    // A histogram array that is too short fails last, after every other value was written.
    EXPECT_THROW(
        stats.GetStatistics(StatisticsChannel::Red, rangeMin, rangeMax, lo, hi, n, mean, histogram),
        std::out_of_range);
    EXPECT_EQ(lo, 10u);  // red sites 10, 30, 50
    EXPECT_EQ(hi, 50u);
    // In RGGB the first row alternates red and green, so red counts the values 10, 30 and 50, with
    // a mean of 90 / 3 = 30. No whole tile is needed for this channel.
    EXPECT_EQ(n, 256u);
    EXPECT_FLOAT_EQ(mean, 30.0f);
    // The four entries changed from 17 to 0, which shows that the part that fits was copied before
    // the exception. Values 0 to 3 do not occur in the image.
    EXPECT_EQ(histogram, std::vector<int32_t>(4, 0));
}

TEST(ManagedImageStatistics, DisposeReleasesOnceAndLaterUseIsRefused) {
    FourColours f;
    ManagedImageStatistics stats;
    EXPECT_NE(detail::GetNativeImageStatistics(stats), nullptr);
    stats.Dispose();
    // A second call must have no effect and must not throw.
    stats.Dispose();
    EXPECT_THROW(stats.EnableAll(), std::logic_error);
    EXPECT_THROW(stats.GetChannelStatus(StatisticsChannel::Grey), std::logic_error);
    EXPECT_THROW(detail::GetNativeImageStatistics(stats), std::logic_error);
    // Here the image is still usable and just the statistics object has been disposed. The last
    // lines test the opposite pairing, with a new object and a disposed image.
    EXPECT_THROW(f.image.CalculateStatistics(stats), std::logic_error);

    ManagedImageStatistics live;
    f.image.Dispose();
    EXPECT_THROW(f.image.CalculateStatistics(live), std::logic_error);
}

// Formats the computation does not read itself are converted first; when the image cannot
// convert them, the failure says so and carries the conversion's error.
TEST(ManagedImageStatistics, YuvImagesAreComputedFromTheirBgrConversion) {
    ManagedImage yuv(3, 4, PixelFormat::PixelFormat422Yuv8);
    std::vector<uint8_t> pixels(yuv.dataSize());
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The multiplier is odd, so the byte values do not repeat within 256 bytes and the image
        // has varied colours.
        pixels[i] = static_cast<uint8_t>(i * 37);
    }
    yuv.SetData(pixels.data(), static_cast<uint32_t>(pixels.size()));
    ManagedImageStatistics fromYuv;
    fromYuv.EnableAll();

    ManagedImage bgr;
    ErrorType convertType = ErrorType::Ok;
    try {
        // Finds out whether this conversion works at all. The outcome decides which of the two
        // behaviours below the test expects.
        yuv.Convert(PixelFormat::PixelFormatBgr, bgr);
    } catch (const OrxException& e) {
        convertType = e.Type();
    }
    if (convertType != ErrorType::Ok) {
        try {
            yuv.CalculateStatistics(fromYuv);
            FAIL() << "no exception";
        } catch (const OrxException& e) {
            EXPECT_EQ(e.Type(), ErrorType::ImageConversionFailed);
            // The outer error names the failed calculation's reason, while the cause must match
            // what the direct conversion reported.
            EXPECT_EQ(e.CauseType(), convertType);
            EXPECT_NE(e.NativeErrorTrace().find("PixelFormat422Yuv8"), std::string::npos);
        }
        // Without a converted image there is nothing to compare, so the test ends after checking
        // the error.
        return;
    }
    yuv.CalculateStatistics(fromYuv);
    ManagedImageStatistics fromBgr;
    fromBgr.EnableAll();
    bgr.CalculateStatistics(fromBgr);
    for (int c = 0; c < kChannels; ++c) {
        // Long enough for hue, the longest histogram of an 8-bit image. For channels with 256
        // entries the rest stays 0 in both vectors, so comparing them whole is still correct.
        std::vector<int32_t> a(360), b(360);
        fromYuv.GetHistogram(Ch(c), a);
        fromBgr.GetHistogram(Ch(c), b);
        EXPECT_EQ(a, b) << "channel " << c;
    }
}

}  // namespace
