// Conversions between plain pixel formats: every pair either converts or is refused naming both
// formats; known pixel values decode; round trips are exact where they should be.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Orlex/Image.h>

#include "native/image/src/convert/Convert.h"
#include "native/image/src/convert/Kernels.h"

using Orlex::BayerTileFormat;
using Orlex::ErrorType;
using Orlex::Image;
using Orlex::PixelFormat;
using P = Orlex::PixelFormat;

namespace {

// Builds small images of known bytes, runs them through Image::Convert and checks the error, the
// geometry and the resulting bytes. Two tables drive the broad tests: this one lists sources and
// requested formats, ending in a value that names no format, and kTargets lists what Convert can
// produce. Where no expected bytes are written down, one path is compared with another: there and
// back, pooled with single-threaded, streamed with direct. The thresholds and the kernel choice in
// Orlex::detail and the default output format are process-wide, so tests that change them set them
// back at their end.
const PixelFormat kAll[] = {
    P::PixelFormatMono8,       P::PixelFormat411Yuv8,
    P::PixelFormat422Yuv8,     P::PixelFormat444Yuv8,
    P::PixelFormatRgb8,        P::PixelFormatMono16,
    P::PixelFormatRgb16,       P::PixelFormatSignedMono16,
    P::PixelFormatSignedRgb16, P::PixelFormatRaw8,
    P::PixelFormatRaw16,       P::PixelFormatMono12,
    P::PixelFormatRaw12,       P::PixelFormatBgr,
    P::PixelFormatBgru,        P::PixelFormatRgbu,
    P::PixelFormatBgr16,       P::PixelFormatBgru16,
    P::PixelFormat422Yuv8Jpeg, static_cast<PixelFormat>(0x77),
};
// Raw, signed, packed 12-bit and JPEG YUV formats are absent: apart from JPEG they can be sources,
// but as a target they are accepted just for a copy from the same format. A format added here is
// at once expected to work from each decodable source in kAll.
const PixelFormat kTargets[] = {
    P::PixelFormatMono8,  P::PixelFormatMono16,  P::PixelFormatRgb,     P::PixelFormatRgbu,
    P::PixelFormatBgr,    P::PixelFormatBgru,    P::PixelFormatRgb16,   P::PixelFormatBgr16,
    P::PixelFormatBgru16, P::PixelFormat411Yuv8, P::PixelFormat422Yuv8, P::PixelFormat444Yuv8,
};

bool IsTarget(PixelFormat f) {
    for (PixelFormat t : kTargets) {
        if (t == f)
            return true;
    }
    return false;
}

// An empty result means the caller skips the check for the target's name, so a format without a
// case here is still tested for refusal, just not for its exact wording.
std::string Name(PixelFormat f) {
    switch (f) {
        case P::PixelFormatRgb8:
            return "PixelFormatRgb";
        case P::PixelFormat422Yuv8Jpeg:
            return "PixelFormat422Yuv8Jpeg";
        case P::PixelFormatRaw12:
            return "PixelFormatRaw12";
        default:
            return "";
    }
}

// Every source into every format of the enumeration: success exactly for the target formats
// (and a copy into the same format), otherwise ImageConversionFailed naming both.
TEST(ConvertPairs, EveryPairConvertsOrIsRefused) {
    for (PixelFormat source : kAll) {
        // Zero bits per pixel marks a value that is no format; no image can be allocated for it,
        // so a Mono8 image stands in at construction.
        const bool knownSource = Image::DetermineBitsPerPixel(source) != 0;
        Image image(5, 7, knownSource ? source : P::PixelFormatMono8, BayerTileFormat::RGGB);
        if (!knownSource) {
            // An unnamed format can only come with a caller's buffer.
            static unsigned char bytes[64];
            // Five rows of stride 8 take 40 of the 64 bytes. The array is static because the image
            // refers to it and does not copy it.
            image = Image(5, 7, 8, bytes, sizeof bytes, P::PixelFormatMono8);
            // The refusal is the check for the unnamed source: the image stays Mono8, and neither
            // branch in the loop below applies to it.
            ASSERT_NE(image.SetDimensions(5, 7, 8, source, BayerTileFormat::None).GetType(),
                      ErrorType::Ok);
        }
        for (unsigned i = 0; i < image.GetDataSize(); ++i)
            image.GetData()[i] = uint8_t(i * 13);
        for (PixelFormat target : kAll) {
            Image dest;
            const Orlex::Error error = image.Convert(target, &dest);
            // JPEG YUV has a size (16 bits per pixel) but is refused as a source, even into its
            // own format, so knowing the format is not enough.
            const bool sourceOk = knownSource && source != P::PixelFormat422Yuv8Jpeg;
            const bool expected = sourceOk && (IsTarget(target) || target == source);
            SCOPED_TRACE(std::to_string(uint32_t(source)) + " -> " +
                         std::to_string(uint32_t(target)));
            if (expected) {
                ASSERT_EQ(error.GetType(), ErrorType::Ok) << error.GetDescription();
                EXPECT_EQ(dest.GetPixelFormat(), target);
                EXPECT_EQ(dest.GetRows(), 5u);
                EXPECT_EQ(dest.GetCols(), 7u);
                // Compared in bits, as 12-bit formats have no whole number of bytes per pixel.
                // Seven 4:1:1 pixels need 84 bits, and two whole groups of 6 bytes give 96.
                EXPECT_GE(dest.GetStride() * 8, 7 * Image::DetermineBitsPerPixel(target));
                EXPECT_EQ(dest.GetDataSize(), dest.GetStride() * 5);
                // The source was built with an RGGB tile, which has no meaning once the pixels are
                // converted. A copy into the same format is exempt from this check.
                if (target != source) {
                    EXPECT_EQ(dest.GetBayerTileFormat(), BayerTileFormat::None);
                }
            } else if (knownSource) {
                // The unnamed target lands here too: it must be refused with the same error type
                // and a text that still names the source.
                EXPECT_EQ(error.GetType(), ErrorType::ImageConversionFailed);
                const std::string text = error.GetDescription();
                EXPECT_NE(text.find("from PixelFormat"), std::string::npos) << text;
                const std::string targetName = Name(target);
                if (!targetName.empty()) {
                    EXPECT_NE(text.find(targetName), std::string::npos) << text;
                }
            }
        }
    }
}

// One row of source bytes with its decoded colours. The byte count of pixels doubles as the
// stride, so it must be exactly one row of the format.
struct Known {
    PixelFormat format;
    std::vector<uint8_t> pixels;  // two pixels (four for 411)
    std::vector<uint8_t> bgr;     // expected Bgr of the first two pixels
};

uint16_t H(uint16_t v, int byte) {
    return uint8_t(byte == 0 ? v & 0xFF : v >> 8);
}

TEST(ConvertPairs, KnownPixelsDecode) {
    // 16-bit samples are stored low byte first, so {0x34, 0x12} is 0x1234 and gives 0x12. In
    // packed Mono12 the middle byte 0x2C holds the low four bits of both pixels: C completes 0xABC
    // and 2 completes 0xDE2. In the signed Rgb case, red 0x1000 doubles to 0x2000, green 0x2000 to
    // 0x4000, and blue 0xFFFF is -1 and clips to 0, which gives Bgr {0, 0x40, 0x20}.
    std::vector<Known> cases = {
        {P::PixelFormatMono8, {10, 250}, {10, 10, 10, 250, 250, 250}},
        {P::PixelFormatRaw8, {10, 250}, {10, 10, 10, 250, 250, 250}},  // no tile: grey
        {P::PixelFormatRgb, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {P::PixelFormatBgr, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {P::PixelFormatRgbu, {1, 2, 3, 9, 4, 5, 6, 9}, {3, 2, 1, 6, 5, 4}},
        {P::PixelFormatBgru, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
        // 0xABC and 0xDE2 packed; to 8 bits: the top byte of the 16-bit scaling.
        {P::PixelFormatMono12, {0xAB, 0x2C, 0xDE}, {0xAB, 0xAB, 0xAB, 0xDE, 0xDE, 0xDE}},
        {P::PixelFormatMono16, {0x34, 0x12, 0xFF, 0xFF}, {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}},
        // Signed: -5 is clipped to 0; 0x3000 doubles to 0x6000.
        {P::PixelFormatSignedMono16, {0xFB, 0xFF, 0x00, 0x30}, {0, 0, 0, 0x60, 0x60, 0x60}},
        {P::PixelFormatRgb16, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}, {3, 2, 1, 6, 5, 4}},
        {P::PixelFormatBgr16, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}, {1, 2, 3, 4, 5, 6}},
        {P::PixelFormatBgru16,
         {0, 1, 0, 2, 0, 3, 0, 9, 0, 4, 0, 5, 0, 6, 0, 9},
         {1, 2, 3, 4, 5, 6}},
        {P::PixelFormatSignedRgb16,
         {0, 0x10, 0, 0x20, 0xFF, 0xFF, 0, 0x01, 0, 0x02, 0, 0x03},
         {0, 0x40, 0x20, 0x06, 0x04, 0x02}},
        // Grey YUV (U = V = 128) and pure colours.
        {P::PixelFormat422Yuv8, {128, 50, 128, 200}, {50, 50, 50, 200, 200, 200}},
        {P::PixelFormat444Yuv8, {128, 50, 128, 128, 200, 128}, {50, 50, 50, 200, 200, 200}},
        {P::PixelFormat411Yuv8, {128, 10, 20, 128, 30, 40}, {10, 10, 10, 20, 20, 20}},
        // Full-range BT.601 red (255, 0, 0): Y 76, U 85, V 255.
        {P::PixelFormat444Yuv8, {85, 76, 255, 85, 76, 255}, {0, 0, 255, 0, 0, 255}},
    };
    (void)H;
    for (const Known& k : cases) {
        // A 4:1:1 group cannot be split, so its image is four pixels wide although the first two
        // are compared.
        const unsigned groupPixels = k.format == P::PixelFormat411Yuv8 ? 4 : 2;
        // The image refers to this copy, so it has to live as long as source does.
        std::vector<uint8_t> bytes = k.pixels;
        Image source(1, groupPixels, uint32_t(bytes.size()), bytes.data(), uint32_t(bytes.size()),
                     k.format);
        // A constructor reports no error; a table row whose byte count does not fit its format
        // shows up here as an empty image.
        ASSERT_NE(source.GetData(), nullptr) << uint32_t(k.format);
        Image dest;
        ASSERT_EQ(source.Convert(P::PixelFormatBgr, &dest).GetType(), ErrorType::Ok);
        for (int i = 0; i < 6; ++i) {
            // One level of slack is needed for the YUV red: 76 + 1.402 x 127 = 254.05, which
            // rounds to 254 and not 255.
            EXPECT_NEAR(dest.GetData()[i], k.bgr[i], 1) << uint32_t(k.format) << " byte " << i;
        }
    }
}

// A bit-for-bit round trip through every pair that loses nothing.
TEST(ConvertPairs, LosslessRoundTrips) {
    // A pair belongs here when via keeps each channel of from at the same or greater depth. Grey
    // through colour qualifies, as equal channels give the same grey back.
    const struct {
        PixelFormat from, via;
    } cases[] = {
        {P::PixelFormatBgr, P::PixelFormatRgb},       {P::PixelFormatBgr, P::PixelFormatBgru},
        {P::PixelFormatRgb, P::PixelFormatRgbu},      {P::PixelFormatRgb, P::PixelFormatBgr16},
        {P::PixelFormatBgru, P::PixelFormatRgb16},    {P::PixelFormatMono8, P::PixelFormatMono16},
        {P::PixelFormatMono8, P::PixelFormatBgr},     {P::PixelFormatMono8, P::PixelFormatRgb16},
        {P::PixelFormatMono16, P::PixelFormatBgru16}, {P::PixelFormatBgr16, P::PixelFormatRgb16},
        {P::PixelFormatBgru16, P::PixelFormatBgr16},
    };
    for (const auto& c : cases) {
        // One column, one either side of 32, and 70 = 2 x 32 + 6, so both short rows and leftovers
        // after full chunks of 32 are covered.
        for (unsigned cols : {1u, 31u, 33u, 70u}) {
            Image source(3, cols, c.from);
            for (unsigned i = 0; i < source.GetDataSize(); ++i) {
                // The step 29 is odd, so the low byte runs through 256 different values before it
                // repeats, and in 16-bit formats both halves of a sample vary.
                source.GetData()[i] = uint8_t(i * 29 + 7);
            }
            // The trip through a format without a fourth channel returns it as 0xFF; presetting it
            // lets memcmp compare whole buffers.
            if (c.from == P::PixelFormatBgru) {  // the unused byte does not survive
                for (unsigned i = 3; i < source.GetDataSize(); i += 4)
                    source.GetData()[i] = 0xFF;
            }
            // Pixels are 8 bytes here and the fourth sample sits in bytes 6 and 7; both become
            // 0xFF, a full-scale 16-bit value.
            if (c.from == P::PixelFormatBgru16) {
                for (unsigned i = 6; i < source.GetDataSize(); i += 8) {
                    source.GetData()[i] = source.GetData()[i + 1] = 0xFF;
                }
            }
            Image middle, back;
            ASSERT_EQ(source.Convert(c.via, &middle).GetType(), ErrorType::Ok);
            ASSERT_EQ(middle.Convert(c.from, &back).GetType(), ErrorType::Ok);
            // Equal sizes must be established first, or memcmp could read past the end of back.
            ASSERT_EQ(back.GetDataSize(), source.GetDataSize());
            EXPECT_EQ(std::memcmp(back.GetData(), source.GetData(), source.GetDataSize()), 0)
                << uint32_t(c.from) << " via " << uint32_t(c.via) << " cols " << cols;
        }
    }
}

// Colour through each YUV format and back comes within the rounding of the format.
TEST(ConvertPairs, YuvRoundTripsWithinRounding) {
    // group is the number of neighbouring pixels that share one U and V; tolerance is the largest
    // accepted difference per channel, in 8-bit levels.
    const struct {
        PixelFormat yuv;
        unsigned group;
        int tolerance;
    } cases[] = {{P::PixelFormat444Yuv8, 1, 2},
                 {P::PixelFormat422Yuv8, 2, 2},
                 {P::PixelFormat411Yuv8, 4, 2}};
    for (const auto& c : cases) {
        // 37 columns leave one pixel over for both group sizes (18 x 2 + 1 and 9 x 4 + 1), so a
        // partly filled last group must also come back right.
        for (unsigned cols : {4u, 37u, 64u}) {
            Image source(2, cols, P::PixelFormatBgr);
            // Colour constant over each chroma group, so subsampling loses nothing.
            for (unsigned x = 0; x < cols; ++x) {
                // With groups of four, pixels 4 to 7 share g = 1 and so the colour (47, 83, 121).
                // The moduli keep the channels between 30 and 249, clear of both ends of the
                // range.
                const unsigned g = x / c.group;
                for (unsigned y = 0; y < 2; ++y) {
                    uint8_t* p = source.GetData() + y * source.GetStride() + 3 * x;
                    p[0] = uint8_t(30 + g * 17 % 200);
                    p[1] = uint8_t(60 + g * 23 % 150);
                    p[2] = uint8_t(90 + g * 31 % 160);
                }
            }
            Image yuv, back;
            ASSERT_EQ(source.Convert(c.yuv, &yuv).GetType(), ErrorType::Ok);
            ASSERT_EQ(yuv.Convert(P::PixelFormatBgr, &back).GetType(), ErrorType::Ok);
            for (unsigned i = 0; i < source.GetDataSize(); ++i) {
                ASSERT_NEAR(back.GetData()[i], source.GetData()[i], c.tolerance)
                    << uint32_t(c.yuv) << " cols " << cols << " byte " << i;
            }
        }
    }
}

TEST(ConvertPairs, GreyFromColourUsesLuma) {
    // Pure red in Bgr order, then white. Taking the first byte for red would weigh this pixel as
    // blue, about 0.114 x 255 = 29, and fail clearly. White must stay 255, so the three weights
    // have to add up to one.
    uint8_t bgr[6] = {0, 0, 255, 255, 255, 255};
    Image source(1, 2, 6, bgr, 6, P::PixelFormatBgr);
    Image grey;
    ASSERT_EQ(source.Convert(P::PixelFormatMono8, &grey).GetType(), ErrorType::Ok);
    EXPECT_EQ(grey.GetData()[0], 77);  // 0.299 x 255
    EXPECT_EQ(grey.GetData()[1], 255);
}

TEST(ConvertPairs, DestinationOfTheRightSizeIsReused) {
    // Bgr needs 40 x 150 = 6000 bytes and Mono8 2000, so the later conversions fit the memory of
    // the first. Callers that convert a stream of frames into one image thus keep their pointer.
    Image source(40, 50, P::PixelFormatRaw8, BayerTileFormat::BGGR);
    source.SetBlockId(5);
    Orlex::TimeStamp stamp;
    stamp.microSeconds = 77;
    source.SetTimeStamp(stamp);
    Image dest;
    ASSERT_EQ(source.Convert(P::PixelFormatBgr, &dest).GetType(), ErrorType::Ok);
    const unsigned char* first = dest.GetData();
    ASSERT_EQ(source.Convert(P::PixelFormatBgr, &dest).GetType(), ErrorType::Ok);
    EXPECT_EQ(dest.GetData(), first);
    ASSERT_EQ(source.Convert(P::PixelFormatMono8, &dest).GetType(), ErrorType::Ok);
    EXPECT_EQ(dest.GetData(), first);  // smaller: the same memory
    // Block id and time stamp travel with the pixels, also when the destination memory is reused.
    EXPECT_EQ(dest.GetBlockId(), 5u);
    EXPECT_EQ(dest.GetTimeStamp().microSeconds, 77u);
}

TEST(ConvertPairs, RefusalsLeaveTheDestinationAlone) {
    Image source(4, 4, P::PixelFormatBgr);
    std::vector<uint8_t> small(20, 3);
    // An image over a caller's buffer with no geometry yet: Convert has to fit the result into
    // these 20 bytes, and 4 x 4 Rgb needs 48. It may not allocate memory of its own instead.
    Image into(small.data(), uint32_t(small.size()));
    const Orlex::Error error = source.Convert(P::PixelFormatRgb, &into);
    EXPECT_EQ(error.GetType(), ErrorType::ImageConversionFailed);
    // The outer error says that the conversion failed, and the reason hangs below it as its cause;
    // code that wants the reason must look there.
    EXPECT_TRUE(error.HasCause());
    EXPECT_EQ(error.GetCause().GetType(), ErrorType::BufferTooSmall);
    EXPECT_EQ(small[0], 3);
    // A null destination is a plain argument error and is not wrapped like the one above.
    EXPECT_EQ(source.Convert(P::PixelFormatRgb, nullptr).GetType(), ErrorType::InvalidParameter);
    // An image without pixels is a failed conversion, not an invalid parameter.
    Image empty;
    Image dest;
    EXPECT_EQ(empty.Convert(P::PixelFormatRgb, &dest).GetType(), ErrorType::ImageConversionFailed);
}

// 16-bit results into a caller's buffer at an odd address come out as into aligned memory. Run
// on a new thread, whose working memory is sized for this image alone.
TEST(ConvertPairs, UnalignedDestinationBuffer) {
    std::thread([] {
        for (PixelFormat source : {P::PixelFormatBgr, P::PixelFormatMono16}) {
            Image image(3, 301, source);
            for (unsigned i = 0; i < image.GetDataSize(); ++i)
                image.GetData()[i] = uint8_t(i * 5);
            for (PixelFormat target :
                 {P::PixelFormatBgru16, P::PixelFormatRgb16, P::PixelFormatMono16}) {
                // The same format would be a plain copy and not exercise the 16-bit writers.
                if (target == source)
                    continue;
                Image aligned;
                ASSERT_EQ(image.Convert(target, &aligned).GetType(), ErrorType::Ok);
                // One extra byte in front makes the address odd and serves as a guard: 0xEE must
                // survive there.
                std::vector<uint8_t> bytes(aligned.GetDataSize() + 1, 0xEE);
                Image odd(bytes.data() + 1, aligned.GetDataSize());
                ASSERT_EQ(image.Convert(target, &odd).GetType(), ErrorType::Ok);
                // The result must lie in the caller's memory itself; equal bytes in a new
                // allocation would not do.
                EXPECT_EQ(odd.GetData(), bytes.data() + 1);
                EXPECT_EQ(std::memcmp(odd.GetData(), aligned.GetData(), aligned.GetDataSize()), 0);
                EXPECT_EQ(bytes[0], 0xEE);
            }
        }
    }).join();
}

TEST(ConvertPairs, IntoItself) {
    Image image(3, 3, P::PixelFormatBgr);
    // Blue of the first pixel is byte 0 in Bgr and byte 2 in Rgb. Source and destination are the
    // same object, so the 9 arrives only if the pixels are read before they are overwritten.
    image.GetData()[0] = 9;
    ASSERT_EQ(image.Convert(P::PixelFormatRgb, &image).GetType(), ErrorType::Ok);
    EXPECT_EQ(image.GetPixelFormat(), P::PixelFormatRgb);
    EXPECT_EQ(image.GetData()[2], 9);
    ASSERT_EQ(image.Convert(P::PixelFormatRgb, &image).GetType(), ErrorType::Ok);
}

TEST(ConvertPairs, OneArgumentFormUsesTheDefaultOutputFormat) {
    Image source(2, 2, P::PixelFormatMono8);
    // The setting belongs to the process, not the image, so it is saved and put back for the tests
    // that follow.
    const PixelFormat saved = Image::GetDefaultOutputFormat();
    ASSERT_EQ(Image::SetDefaultOutputFormat(P::PixelFormatBgru16).GetType(), ErrorType::Ok);
    Image dest;
    ASSERT_EQ(source.Convert(&dest).GetType(), ErrorType::Ok);
    EXPECT_EQ(dest.GetPixelFormat(), P::PixelFormatBgru16);
    ASSERT_EQ(Image::SetDefaultOutputFormat(saved).GetType(), ErrorType::Ok);
}

// Large images go through the pool; the result is the same as on one thread.
TEST(ConvertPairs, PoolGivesTheSameResult) {
    Image source(700, 800, P::PixelFormat422Yuv8);
    // Rows are 1600 bytes. With i * 7 alone the pattern would repeat every four rows (4 x 1600 x 7
    // = 175 x 256), and rows written to the wrong place could go unnoticed; i / 991 breaks the
    // repeat.
    for (unsigned i = 0; i < source.GetDataSize(); ++i)
        source.GetData()[i] = uint8_t(i * 7 + i / 991);
    Image pooled, single;
    ASSERT_EQ(source.Convert(P::PixelFormatBgr, &pooled).GetType(), ErrorType::Ok);
    // 2^40 is far above the 560000 pixels here, so this conversion stays on the calling thread.
    Orlex::detail::SetPoolMinimumPixels(uint64_t(1) << 40);
    ASSERT_EQ(source.Convert(P::PixelFormatBgr, &single).GetType(), ErrorType::Ok);
    Orlex::detail::SetPoolMinimumPixels(0);
    EXPECT_EQ(std::memcmp(pooled.GetData(), single.GetData(), single.GetDataSize()), 0);
}

// Destinations written with streaming stores (those larger than the cache) get the same bytes
// as those written directly, for every target, on rows that start and end inside a cache line.
TEST(ConvertPairs, StreamedDestinationsMatchDirectOnes) {
    using A = Orlex::ColorProcessingAlgorithm;
    const struct {
        PixelFormat format;
        BayerTileFormat tile;
        A algorithm;
    } sources[] = {
        {P::PixelFormatRaw8, BayerTileFormat::GBRG, A::HQLinear},
        {P::PixelFormatRaw8, BayerTileFormat::GRBG, A::IPP},
        {P::PixelFormatRaw8, BayerTileFormat::RGGB, A::NearestNeighbor},
        {P::PixelFormatRaw8, BayerTileFormat::BGGR, A::Rigorous},
        {P::PixelFormatRaw16, BayerTileFormat::RGGB, A::IPP},
        {P::PixelFormatBgr, BayerTileFormat::None, A::Default},
        {P::PixelFormat422Yuv8, BayerTileFormat::None, A::Default},
        {P::PixelFormatMono12, BayerTileFormat::None, A::Default},
    };
    // A threshold of one pixel sends even these small images through the pool, so the boundaries
    // between workers are streamed too.
    Orlex::detail::SetPoolMinimumPixels(1);
    // 131 columns: rows start anywhere in a line; 136: Bgr rows start 0, 8, 16 or 24 bytes past
    // a 32-byte boundary.
    for (const auto& from : sources) {
        for (unsigned cols : {131u, 136u}) {
            Image source(77, cols, from.format, from.tile);
            for (unsigned i = 0; i < source.GetDataSize(); ++i)
                source.GetData()[i] = uint8_t(i * 13 + i / cols);
            ASSERT_EQ(source.SetColorProcessing(from.algorithm).GetType(), ErrorType::Ok);
            // Each instruction set is compared with itself: direct and streamed are made with the
            // same kernels, so this test does not compare wide with baseline.
            for (bool wide : {true, false}) {
                Orlex::detail::SetWideKernels(wide);
                for (PixelFormat to : kTargets) {
                    Image direct, streamed;
                    ASSERT_EQ(source.Convert(to, &direct).GetType(), ErrorType::Ok);
                    // One byte makes any destination count as large. The direct image has to be
                    // made before this, and the 0 afterwards returns the next round to direct
                    // writes.
                    Orlex::detail::SetStreamingMinimumBytes(1);
                    ASSERT_EQ(source.Convert(to, &streamed).GetType(), ErrorType::Ok);
                    Orlex::detail::SetStreamingMinimumBytes(0);
                    ASSERT_EQ(streamed.GetDataSize(), direct.GetDataSize());
                    EXPECT_EQ(
                        std::memcmp(streamed.GetData(), direct.GetData(), direct.GetDataSize()), 0)
                        << "from " << int(from.format) << " into " << int(to) << ", " << cols
                        << " columns" << (wide ? "" : ", baseline");
                }
            }
            // The loop ends with the wide kernels off, so they must be switched on again for the
            // next width.
            Orlex::detail::SetWideKernels(true);
        }
    }
    Orlex::detail::SetPoolMinimumPixels(0);
}

// Several threads converting at once share the pool; each gets its own result.
TEST(ConvertPairs, ConcurrentConversionsShareThePool) {
    Orlex::detail::SetPoolMinimumPixels(1);
    Image source(130, 70, P::PixelFormatRaw8, BayerTileFormat::GRBG);
    for (unsigned i = 0; i < source.GetDataSize(); ++i)
        source.GetData()[i] = uint8_t(i * 11 + i / 70);
    ASSERT_EQ(source.SetColorProcessing(Orlex::ColorProcessingAlgorithm::HQLinear).GetType(),
              ErrorType::Ok);
    Image expected;
    // Made before the threads start, so it is the result without competition for the pool.
    ASSERT_EQ(source.Convert(P::PixelFormatBgr, &expected).GetType(), ErrorType::Ok);
    // One slot per thread: each writes its own element, so no lock is needed.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            // A private copy of the source per thread; what the threads share is the pool and the
            // constant expected image.
            Image local(source);
            Image dest;
            for (int round = 0; round < 10; ++round) {
                // The error is tested first, so after a failed conversion the destination is not
                // read.
                if (local.Convert(P::PixelFormatBgr, &dest) != ErrorType::Ok ||
                    std::memcmp(dest.GetData(), expected.GetData(), expected.GetDataSize()) != 0) {
                    ++mismatches[t];
                }
            }
        });
    }
    // Joining comes before both the threshold reset and the reading of the counts, so neither
    // overlaps a running conversion.
    for (std::thread& t : threads)
        t.join();
    Orlex::detail::SetPoolMinimumPixels(0);
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

}  // namespace
