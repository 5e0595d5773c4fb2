// The native image: geometry, buffer checks, buffer ownership, copies and process-wide defaults.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Orlex/Image.h>

using Orlex::BayerTileFormat;
using Orlex::ErrorType;
using Orlex::Image;
using Orlex::PixelFormat;

namespace {

// Checks how Image computes its geometry, when it owns memory and when it refers to a caller's,
// and what is left after a refusal. The usual pattern is to set dimensions or data, then compare
// sizes, pointers and bytes with figures worked out by hand. A refused call must leave the image
// as it was, while a refused constructor, which cannot return an error, must leave it empty.
// Pointer comparisons tell reuse from new memory, and filling, changing or releasing one buffer
// shows whether another depends on it. The last test changes process-wide defaults and restores
// them.
TEST(ImageBits, EveryFormatHasItsBitsPerPixel) {
    // The last entry is no format and must report 0, the value by which callers recognise an
    // unknown format.
    const struct {
        PixelFormat format;
        unsigned int bits;
    } cases[] = {
        {PixelFormat::PixelFormatMono8, 8},        {PixelFormat::PixelFormat411Yuv8, 12},
        {PixelFormat::PixelFormat422Yuv8, 16},     {PixelFormat::PixelFormat444Yuv8, 24},
        {PixelFormat::PixelFormatRgb8, 24},        {PixelFormat::PixelFormatMono16, 16},
        {PixelFormat::PixelFormatRgb16, 48},       {PixelFormat::PixelFormatSignedMono16, 16},
        {PixelFormat::PixelFormatSignedRgb16, 48}, {PixelFormat::PixelFormatRaw8, 8},
        {PixelFormat::PixelFormatRaw16, 16},       {PixelFormat::PixelFormatMono12, 12},
        {PixelFormat::PixelFormatRaw12, 12},       {PixelFormat::PixelFormatBgr, 24},
        {PixelFormat::PixelFormatBgru, 32},        {PixelFormat::PixelFormatRgbu, 32},
        {PixelFormat::PixelFormatBgr16, 48},       {PixelFormat::PixelFormatBgru16, 64},
        {PixelFormat::PixelFormat422Yuv8Jpeg, 16}, {static_cast<PixelFormat>(0x123), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Image::DetermineBitsPerPixel(c.format), c.bits)
            << std::hex << static_cast<uint32_t>(c.format);
        // No image can be made of an unknown format. For the others the row is compared in bits:
        // five Mono12 pixels need 60, and the stride of 9 bytes gives 72.
        if (c.bits != 0) {
            Image image(3, 5, c.format);
            EXPECT_EQ(image.GetBitsPerPixel(), c.bits);
            EXPECT_GE(image.GetStride() * 8, 5 * c.bits);
        }
    }
}

TEST(ImageGeometry, OwnedImageIsZeroedAndTight) {
    Image image(7, 641, PixelFormat::PixelFormatBgr, BayerTileFormat::None);
    EXPECT_EQ(image.GetRows(), 7u);
    EXPECT_EQ(image.GetCols(), 641u);
    // 641 pixels x 3 bytes, with no padding up to a rounder number.
    EXPECT_EQ(image.GetStride(), 1923u);
    EXPECT_EQ(image.GetDataSize(), 1923u * 7);
    // Until something sets it, the received size equals the full data size.
    EXPECT_EQ(image.GetReceivedDataSize(), image.GetDataSize());
    std::vector<unsigned char> zero(image.GetDataSize());
    EXPECT_EQ(std::memcmp(image.GetData(), zero.data(), zero.size()), 0);
    // Odd widths of grouped formats get whole groups per row.
    EXPECT_EQ(Image(2, 5, PixelFormat::PixelFormat422Yuv8).GetStride(), 12u);
    // Five columns take two 4:1:1 groups of 6 bytes, and in the line above three 4:2:2 groups of 4
    // bytes; both come to 12.
    EXPECT_EQ(Image(2, 5, PixelFormat::PixelFormat411Yuv8).GetStride(), 12u);
    // Mono12 packs two pixels into 3 bytes, so five columns need three pairs.
    EXPECT_EQ(Image(2, 5, PixelFormat::PixelFormatMono12).GetStride(), 9u);
}

TEST(ImageGeometry, EmptyImageDefaults) {
    Image image;
    // The start values differ from the expected ones, so an output that is not written would be
    // noticed.
    unsigned int rows = 9, cols = 9, stride = 9;
    PixelFormat format{};
    BayerTileFormat bayer = BayerTileFormat::RGGB;
    image.GetDimensions(&rows, &cols, &stride, &format, &bayer);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(cols, 0u);
    EXPECT_EQ(stride, 0u);
    EXPECT_EQ(format, PixelFormat::PixelFormatMono8);
    EXPECT_EQ(bayer, BayerTileFormat::None);
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetColorProcessing(), Orlex::ColorProcessingAlgorithm::Default);
    image.GetDimensions(nullptr);  // every pointer may be null
}

// Each refused geometry names its numbers.
TEST(ImageGeometry, RefusesWhatWouldOverflow) {
    // text is a part of the message that must appear, so each refusal is tied to its own check.
    // 641 Bgr pixels need 1923 bytes, one more than the stride of 1922. 70000 x 70000 is
    // 4900000000, above the 32-bit limit of 4294967295. 0x80000000 pixels of 8 bytes make a row of
    // 17179869184, which would wrap to 0 in 32 bits and pass the stride check, so sizes have to be
    // computed in 64 bits.
    const struct {
        unsigned int rows, cols, stride;
        PixelFormat format;
        BayerTileFormat bayer;
        ErrorType type;
        const char* text;
    } cases[] = {
        {0, 640, 640, PixelFormat::PixelFormatMono8, BayerTileFormat::None,
         ErrorType::InvalidParameter, "0 rows x 640"},
        {480, 0, 640, PixelFormat::PixelFormatMono8, BayerTileFormat::None,
         ErrorType::InvalidParameter, "480 rows x 0"},
        {2, 641, 1922, PixelFormat::PixelFormatBgr, BayerTileFormat::None,
         ErrorType::InvalidParameter, "Stride 1922 is below the row size 1923"},
        {2, 5, 10, PixelFormat::PixelFormat422Yuv8, BayerTileFormat::None,
         ErrorType::InvalidParameter, "row size 12"},
        {70000, 70000, 70000, PixelFormat::PixelFormatMono8, BayerTileFormat::None,
         ErrorType::InvalidParameter, "4900000000"},
        {2, 0x80000000u, 0xFFFFFFFFu, PixelFormat::PixelFormatBgru16, BayerTileFormat::None,
         ErrorType::InvalidParameter, "row size 17179869184"},
        {2, 2, 2, static_cast<PixelFormat>(0x123), BayerTileFormat::None,
         ErrorType::InvalidParameter, "0x00000123"},
        {2, 2, 2, PixelFormat::PixelFormatRaw8, static_cast<BayerTileFormat>(9),
         ErrorType::InvalidParameter, "Bayer tile format 9"},
    };
    for (const auto& c : cases) {
        // A new valid image for each case, so that the unchanged 4 x 4 afterwards proves the
        // refusal touched nothing.
        Image image(4, 4, PixelFormat::PixelFormatMono8);
        const Orlex::Error error = image.SetDimensions(c.rows, c.cols, c.stride, c.format, c.bayer);
        EXPECT_EQ(error.GetType(), c.type) << c.text;
        EXPECT_NE(std::string(error.GetDescription()).find(c.text), std::string::npos)
            << error.GetDescription();
        EXPECT_EQ(image.GetRows(), 4u);  // unchanged
        EXPECT_EQ(image.GetCols(), 4u);
    }
}

TEST(ImageBuffer, CallerBufferIsReferredToNotCopied) {
    // 640 bytes, exactly ten rows of stride 64; the 60 columns leave 4 bytes of padding in each
    // row.
    std::vector<unsigned char> buffer(64 * 10, 7);
    Image image(10, 60, 64, buffer.data(), static_cast<unsigned>(buffer.size()),
                PixelFormat::PixelFormatMono8);
    EXPECT_EQ(image.GetData(), buffer.data());
    EXPECT_EQ(image.GetDataSize(), buffer.size());
    // Filling the image writes into the caller's buffer, within its bounds.
    ASSERT_EQ(image.SetDimensions(5, 64, 128, PixelFormat::PixelFormatMono8, BayerTileFormat::None)
                  .GetType(),
              ErrorType::Ok);
    // 5 rows x stride 128 is again 640 bytes, so the new shape just fits and the image stays on
    // the caller's memory.
    EXPECT_EQ(image.GetData(), buffer.data());
    // 11 x 64 = 704 bytes do not fit. An image on a caller's buffer refuses then and does not move
    // to memory of its own, as the caller would go on looking at the old buffer.
    const Orlex::Error tooBig =
        image.SetDimensions(11, 64, 64, PixelFormat::PixelFormatMono8, BayerTileFormat::None);
    EXPECT_EQ(tooBig.GetType(), ErrorType::BufferTooSmall);
    EXPECT_NE(std::string(tooBig.GetDescription()).find("640 bytes is below the 704"),
              std::string::npos)
        << tooBig.GetDescription();
    // Releasing only detaches the image here; the vector remains the owner of the bytes.
    EXPECT_EQ(image.ReleaseBuffer().GetType(), ErrorType::Ok);
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(buffer[0], 7);  // the caller's buffer is left alone
}

TEST(ImageBuffer, RefusedConstructionsGiveEmptyImages) {
    std::vector<unsigned char> buffer(100);
    // Stride 11 x 10 rows is 110 bytes, above the 100 given.
    const Image small(10, 10, 11, buffer.data(), 100, PixelFormat::PixelFormatMono8);
    EXPECT_EQ(small.GetData(), nullptr);
    EXPECT_EQ(small.GetRows(), 0u);
    // The geometry fits exactly, but 101 received bytes cannot lie in a buffer of 100.
    const Image received(10, 10, 10, buffer.data(), 100, 101, PixelFormat::PixelFormatMono8);
    EXPECT_EQ(received.GetData(), nullptr);
    const Image null(10, 10, 10, nullptr, 100, PixelFormat::PixelFormatMono8);
    EXPECT_EQ(null.GetData(), nullptr);
    // The size exceeds 32 bits, so this is refused for its geometry before memory comes into
    // question.
    const Image huge(70000, 70000, PixelFormat::PixelFormatMono8);
    EXPECT_EQ(huge.GetData(), nullptr);
    EXPECT_EQ(huge.GetRows(), 0u);
}

TEST(ImageBuffer, SetDimensionsReusesLargeEnoughMemory) {
    // 100 rows x 300 bytes: 30000 bytes, the capacity that the next two calls stay within.
    Image image(100, 100, PixelFormat::PixelFormatBgr);
    const unsigned char* first = image.GetData();
    ASSERT_EQ(image.SetDimensions(50, 100, 300, PixelFormat::PixelFormatBgr, BayerTileFormat::None)
                  .GetType(),
              ErrorType::Ok);
    EXPECT_EQ(image.GetData(), first);
    // The data size follows the new geometry, 50 x 300, although the memory behind it is larger.
    EXPECT_EQ(image.GetDataSize(), 15000u);
    ASSERT_EQ(image.SetDimensions(100, 100, 300, PixelFormat::PixelFormatBgr, BayerTileFormat::None)
                  .GetType(),
              ErrorType::Ok);
    // Shrinking did not give up capacity: going back to 30000 bytes finds the same memory.
    EXPECT_EQ(image.GetData(), first);
    ASSERT_EQ(
        image.SetDimensions(200, 100, 300, PixelFormat::PixelFormatRaw8, BayerTileFormat::GBRG)
            .GetType(),
        ErrorType::Ok);
    // 200 x 300 bytes exceed the capacity, so the pointer is not compared any more. A stride of
    // 300 for 100 one-byte columns is allowed, and the size counts the padding.
    EXPECT_EQ(image.GetDataSize(), 60000u);
    EXPECT_EQ(image.GetBayerTileFormat(), BayerTileFormat::GBRG);
    // The received size may be anything up to the data size; one byte more is refused.
    EXPECT_EQ(image.SetReceivedDataSize(60001).GetType(), ErrorType::InvalidParameter);
    EXPECT_EQ(image.SetReceivedDataSize(123).GetType(), ErrorType::Ok);
    EXPECT_EQ(image.GetReceivedDataSize(), 123u);
}

// Small buffers come from the heap, large ones (from 4 MiB) are mapped on their own: across
// both, and when growing from one to the other, memory is aligned, zeroed when fresh, whole to
// its last byte, and a freed buffer's contents never show in the next one.
TEST(ImageBuffer, BuffersOfEverySizeAreAlignedZeroedAndWhole) {
    // 4 MiB is 4194304 bytes. 2048 x 2448 = 5013504 lies above it, 1 x 4194304 exactly on it, and
    // 1500 x 1000 starts below and crosses it when tripled to 4500000.
    const struct {
        unsigned rows, cols;
    } kSizes[] = {{1000, 1000}, {2048, 2448}, {4000, 5000}, {1500, 1000}, {1, 4194304}, {7, 641}};
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        Image dirty(size.rows, size.cols, PixelFormat::PixelFormatMono8);
        ASSERT_NE(dirty.GetData(), nullptr);
        // Filled and released just before an image of the same size is made, so that if the
        // allocator hands the same block out again, stale 0xA5 bytes would show in the zero check.
        std::memset(dirty.GetData(), 0xA5, dirty.GetDataSize());
        ASSERT_EQ(dirty.ReleaseBuffer().GetType(), ErrorType::Ok);

        Image image(size.rows, size.cols, PixelFormat::PixelFormatMono8);
        ASSERT_NE(image.GetData(), nullptr);
        // Aligned to 64 bytes, whichever way the memory was obtained.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetData()) % 64, 0u);
        const std::vector<unsigned char> zero(image.GetDataSize());
        EXPECT_EQ(std::memcmp(image.GetData(), zero.data(), zero.size()), 0);
        // Touches the far end of the block, and leaves a nonzero byte that would show below if old
        // contents were carried over while growing.
        image.GetData()[image.GetDataSize() - 1] = 7;

        // Growing to three times the size keeps nothing of the old memory but starts zeroed.
        ASSERT_EQ(image
                      .SetDimensions(size.rows, size.cols, size.cols * 3,
                                     PixelFormat::PixelFormatBgr, BayerTileFormat::None)
                      .GetType(),
                  ErrorType::Ok);
        const std::vector<unsigned char> zero3(image.GetDataSize());
        EXPECT_EQ(std::memcmp(image.GetData(), zero3.data(), zero3.size()), 0);

        std::vector<unsigned char> pattern(image.GetDataSize());
        for (size_t i = 0; i < pattern.size(); ++i) {
            // i / 4099 shifts the pattern from block to block; with i * 131 alone it would repeat
            // every 256 bytes and hide misplaced blocks.
            pattern[i] = static_cast<unsigned char>(i * 131 + i / 4099);
        }
        ASSERT_EQ(image.SetData(pattern.data(), static_cast<unsigned>(pattern.size())).GetType(),
                  ErrorType::Ok);
        Image copy;
        ASSERT_EQ(copy.DeepCopy(&image).GetType(), ErrorType::Ok);
        // Released before the comparison, so a copy that shared this memory could not pass by
        // accident.
        ASSERT_EQ(image.ReleaseBuffer().GetType(), ErrorType::Ok);
        EXPECT_EQ(std::memcmp(copy.GetData(), pattern.data(), pattern.size()), 0);
    }
}

TEST(ImageBuffer, SetDataCopiesAndChecksSize) {
    Image image(2, 3, PixelFormat::PixelFormatMono8);
    // Seven bytes for an image of six: one too many, to see what becomes of the surplus.
    const unsigned char pixels[7] = {1, 2, 3, 4, 5, 6, 99};
    const Orlex::Error small = image.SetData(pixels, 5);
    EXPECT_EQ(small.GetType(), ErrorType::BufferTooSmall);
    EXPECT_NE(std::string(small.GetDescription()).find("Data size 5 is below stride 3 x 2"),
              std::string::npos);
    EXPECT_EQ(image.SetData(nullptr, 6).GetType(), ErrorType::InvalidParameter);
    ASSERT_EQ(image.SetData(pixels, 7).GetType(), ErrorType::Ok);
    EXPECT_NE(image.GetData(), pixels);
    // The size given is taken over, so the data size becomes 7 although stride x rows is 6.
    EXPECT_EQ(image.GetDataSize(), 7u);
    EXPECT_EQ(std::memcmp(image.GetData(), pixels, 7), 0);
    // From the image's own memory onto itself.
    EXPECT_EQ(image.SetData(image.GetData() + 1, 6).GetType(), ErrorType::Ok);
    // Source and destination overlap by five bytes, so the move must cope with that; the first
    // byte is now the former second.
    EXPECT_EQ(image.GetData()[0], 2);
    // Not past the end of it.
    EXPECT_EQ(image.SetData(image.GetData() + 2, 6).GetType(), ErrorType::InvalidParameter);
    // Starting at offset 2, six bytes would end at 8, beyond the seven held. The refusal comes
    // before anything is moved.
    EXPECT_EQ(image.GetData()[0], 2);
}

TEST(ImageCopy, DeepCopyIsIndependent) {
    // Values other than the defaults are set in pixels, block id, algorithm, time stamp and
    // metadata, so a field that is not copied shows as a difference.
    Image source(3, 4, PixelFormat::PixelFormatRaw8, BayerTileFormat::BGGR);
    source.GetData()[5] = 42;
    source.SetBlockId(17);
    ASSERT_EQ(source.SetColorProcessing(Orlex::ColorProcessingAlgorithm::Rigorous).GetType(),
              ErrorType::Ok);
    Orlex::TimeStamp stamp;
    stamp.seconds = 1234;
    source.SetTimeStamp(stamp);
    Orlex::ImageMetadata metadata;
    metadata.embeddedGain = 99;
    source.SetMetadata(metadata);

    // Copy constructor, assignment and DeepCopy must give the same result, so the three copies go
    // through one set of checks.
    Image copy(source);
    Image assigned;
    assigned = source;
    Image deep;
    ASSERT_EQ(deep.DeepCopy(&source).GetType(), ErrorType::Ok);
    EXPECT_EQ(deep.DeepCopy(nullptr).GetType(), ErrorType::InvalidParameter);
    // Changed first and released afterwards: a copy that shared the buffer would show 1 or point
    // to released memory instead of holding 42.
    source.GetData()[5] = 1;
    ASSERT_EQ(source.ReleaseBuffer().GetType(), ErrorType::Ok);
    for (const Image* image : {&copy, &assigned, &deep}) {
        EXPECT_EQ(image->GetRows(), 3u);
        EXPECT_EQ(image->GetCols(), 4u);
        EXPECT_EQ(image->GetPixelFormat(), PixelFormat::PixelFormatRaw8);
        EXPECT_EQ(image->GetBayerTileFormat(), BayerTileFormat::BGGR);
        EXPECT_EQ(image->GetData()[5], 42);
        EXPECT_EQ(image->GetBlockId(), 17u);
        EXPECT_EQ(image->GetColorProcessing(), Orlex::ColorProcessingAlgorithm::Rigorous);
        EXPECT_EQ(image->GetTimeStamp().seconds, 1234);
        EXPECT_EQ(image->GetMetadata().embeddedGain, 99u);
    }
    // Into a caller's buffer that is too small: refused, the buffer untouched.
    std::vector<unsigned char> tiny(4, 5);
    // Four bytes against the twelve of a 3 x 4 Raw8 image. The copy obeys the same limit as
    // SetDimensions on a caller's buffer.
    Image over(tiny.data(), 4);
    EXPECT_EQ(over.DeepCopy(&copy).GetType(), ErrorType::BufferTooSmall);
    EXPECT_EQ(tiny[0], 5);
}

TEST(ImageDefaults, ProcessWideSettingsAreCheckedAndKept) {
    // Saved because these settings outlive the test; they are put back below.
    const auto algorithm = Image::GetDefaultColorProcessing();
    const auto format = Image::GetDefaultOutputFormat();
    // Default is valid for a single image, where it is the initial value, but it is refused as the
    // process-wide choice.
    EXPECT_EQ(Image::SetDefaultColorProcessing(Orlex::ColorProcessingAlgorithm::Default).GetType(),
              ErrorType::InvalidParameter);
    EXPECT_EQ(
        Image::SetDefaultColorProcessing(static_cast<Orlex::ColorProcessingAlgorithm>(9)).GetType(),
        ErrorType::InvalidParameter);
    // Raw8 is a known format but cannot be chosen as the default output.
    EXPECT_EQ(Image::SetDefaultOutputFormat(PixelFormat::PixelFormatRaw8).GetType(),
              ErrorType::InvalidParameter);
    // The two refused calls have not disturbed the earlier setting.
    EXPECT_EQ(Image::GetDefaultColorProcessing(), algorithm);
    ASSERT_EQ(
        Image::SetDefaultColorProcessing(Orlex::ColorProcessingAlgorithm::EdgeSensing).GetType(),
        ErrorType::Ok);
    ASSERT_EQ(Image::SetDefaultOutputFormat(PixelFormat::PixelFormatRgb16).GetType(),
              ErrorType::Ok);
    EXPECT_EQ(Image::GetDefaultColorProcessing(), Orlex::ColorProcessingAlgorithm::EdgeSensing);
    EXPECT_EQ(Image::GetDefaultOutputFormat(), PixelFormat::PixelFormatRgb16);
    EXPECT_EQ(Image::SetDefaultColorProcessing(algorithm).GetType(), ErrorType::Ok);
    EXPECT_EQ(Image::SetDefaultOutputFormat(format).GetType(), ErrorType::Ok);
    Image image;
    // The setting of a single image is checked as well, not just the process-wide one.
    EXPECT_EQ(image.SetColorProcessing(static_cast<Orlex::ColorProcessingAlgorithm>(-1)).GetType(),
              ErrorType::InvalidParameter);
}

}  // namespace
