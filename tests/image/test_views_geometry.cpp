// Presentation views: formats, palette, geometry, dpi and what each view shares or copies.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/OrxException.h>

using namespace OrlexManaged;

namespace {

// Checks how a ManagedImage exposes its pixels through bitmap(), bitmapsource() and
// writeableBitmap(). The first exists from construction for grey, Bgr and Bgru images and points
// at the image's own memory; the other two stay null until a ConvertTo call fills them on the
// destination, and they hold copies. Those ConvertTo calls take their output format from the
// static defaultOutputPixelFormat, so it has to be set before them. A refreshed view is a new
// object, so the tests compare view pointers to tell a refresh from a reuse.
TEST(Views, FormatTableGivesViewsOnlyForGreyAndBgr) {
    const struct {
        PixelFormat format;
        BitmapPixelFormat bitmap;
    } cases[] = {
        {PixelFormat::PixelFormatMono8, BitmapPixelFormat::Format8bppIndexed},
        {PixelFormat::PixelFormatRaw8, BitmapPixelFormat::Format8bppIndexed},
        {PixelFormat::PixelFormatBgr, BitmapPixelFormat::Format24bppRgb},
        {PixelFormat::PixelFormatBgru, BitmapPixelFormat::Format32bppRgb},
        {PixelFormat::PixelFormatRgb, BitmapPixelFormat::Undefined},
        {PixelFormat::PixelFormatRgbu, BitmapPixelFormat::Undefined},
        {PixelFormat::PixelFormatMono16, BitmapPixelFormat::Undefined},
        {PixelFormat::PixelFormatMono12, BitmapPixelFormat::Undefined},
        {PixelFormat::PixelFormat422Yuv8, BitmapPixelFormat::Undefined},
        {PixelFormat::PixelFormatBgr16, BitmapPixelFormat::Undefined},
    };
    for (const auto& c : cases) {
        // The constructor takes rows before columns: 3 and 4 come back as Height 3 and Width 4, so
        // swapped axes would fail here.
        ManagedImage image(3, 4, c.format);
        if (c.bitmap == BitmapPixelFormat::Undefined) {
            EXPECT_EQ(image.bitmap(), nullptr);
        } else {
            ASSERT_NE(image.bitmap(), nullptr);
            EXPECT_EQ(image.bitmap()->PixelFormat(), c.bitmap);
            EXPECT_EQ(image.bitmap()->Width(), 4);
            EXPECT_EQ(image.bitmap()->Height(), 3);
            EXPECT_EQ(image.bitmap()->Stride(), static_cast<int32_t>(image.stride()));
        }
        EXPECT_EQ(image.bitmapsource(), nullptr);
        EXPECT_EQ(image.writeableBitmap(), nullptr);
    }
    // Pins the numeric values, so renumbering the enumeration fails even though the names still
    // match.
    EXPECT_EQ(static_cast<int32_t>(BitmapPixelFormat::Format8bppIndexed), 198659);
    EXPECT_EQ(static_cast<int32_t>(BitmapPixelFormat::Format24bppRgb), 137224);
    EXPECT_EQ(static_cast<int32_t>(BitmapPixelFormat::Format32bppRgb), 139273);
}

TEST(Views, EmptyImageHasAnEmptyGreyView) {
    ManagedImage image;
    ASSERT_NE(image.bitmap(), nullptr);  // the empty image is Mono8
    EXPECT_EQ(image.bitmap()->Width(), 0);
    EXPECT_EQ(image.bitmap()->Height(), 0);
    EXPECT_EQ(image.bitmap()->PixelFormat(), BitmapPixelFormat::Format8bppIndexed);
}

TEST(Views, GreyBitmapSharesMemoryAndHasGreyPalette) {
    ManagedImage image(480, 640, PixelFormat::PixelFormatMono8);
    const auto bitmap = image.bitmap();
    ASSERT_NE(bitmap, nullptr);
    // Equal pointers, not just equal contents, show that the view aliases the image buffer.
    EXPECT_EQ(bitmap->Scan0(), image.data());
    const ColorPalette palette = bitmap->Palette();
    ASSERT_EQ(palette.Entries().size(), 256u);
    for (int i = 0; i < 256; ++i) {
        // Index 128, for instance, must give 255 in the first component and 128 in the other
        // three.
        EXPECT_EQ(palette.Entries()[i], (Color{255, uint8_t(i), uint8_t(i), uint8_t(i)}));
    }
    EXPECT_EQ(bitmap->HorizontalResolution(), 96.0f);
    // A camera writing the same memory shows through without a refresh.
    image.data()[641] = 128;
    // With a stride of 640, offset 641 is row 1, column 1 (1 * 640 + 1).
    EXPECT_EQ(bitmap->GetPixel(1, 1), (Color{255, 128, 128, 128}));
    // SetData refreshes: a new object.
    std::vector<uint8_t> bytes(640 * 480, 9);
    image.SetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_NE(image.bitmap(), bitmap);
    // GetPixel takes x before y, so this is the last pixel of the last row.
    EXPECT_EQ(image.bitmap()->GetPixel(639, 479).R, 9);
}

TEST(Views, WriteableBitmapRowsAreAlignedWithoutShearing) {
    // 641 pixels of 3 bytes make 1923, which is not a multiple of four, so the writeable bitmap
    // has to pad each row to 1924.
    ManagedImage image(3, 641, PixelFormat::PixelFormatBgr);
    ASSERT_EQ(image.stride(), 1923u);
    for (uint32_t i = 0; i < image.dataSize(); ++i) {
        // Neighbouring bytes differ by 7, or by 8 across a row boundary, so a row copied one byte
        // out of place cannot match.
        image.data()[i] = static_cast<uint8_t>(i * 7 + i / 1923);
    }
    ManagedImage dest;
    ManagedImage::defaultOutputPixelFormat(PixelFormat::PixelFormatBgr);
    image.ConvertToWriteAbleBitmap(dest);
    const auto first = dest.writeableBitmap();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->BackBufferStride(), 1924);
    EXPECT_EQ(first->Format(), MediaPixelFormat::Bgr24);
    EXPECT_EQ(first->DpiX(), 96.0);
    EXPECT_EQ(first->DpiY(), 96.0);
    EXPECT_EQ(first->Palette(), nullptr);
    EXPECT_FALSE(first->IsLocked());
    // The conversion leaves the bitmap unlocked with one dirty rectangle that covers the whole
    // frame.
    ASSERT_EQ(first->DirtyRects().size(), 1u);
    EXPECT_EQ(first->DirtyRects()[0].Width, 641);
    EXPECT_EQ(first->DirtyRects()[0].Height, 3);
    for (int r = 0; r < 3; ++r) {
        // Compares the 1923 pixel bytes and leaves out the padding byte. Copying the buffer as one
        // block would put row 1 one byte early and row 2 two bytes early.
        EXPECT_EQ(std::memcmp(first->Pixels() + r * 1924, image.data() + r * 1923, 1923), 0)
            << "row " << r;
    }
    // A second conversion makes a new object; the first keeps the first frame.
    const uint8_t kept = first->Pixels()[0];
    image.data()[0] = static_cast<uint8_t>(kept + 1);
    image.ConvertToWriteAbleBitmap(dest);
    EXPECT_NE(dest.writeableBitmap(), first);
    EXPECT_EQ(first->Pixels()[0], kept);
    EXPECT_EQ(dest.writeableBitmap()->Pixels()[0], kept + 1);
}

TEST(Views, BitmapSourceIsASnapshotAndLeavesTheBitmap) {
    ManagedImage image(2, 3, PixelFormat::PixelFormatBgru);
    // Byte 0 is the blue of the first pixel in both Bgru and Bgr, so 200 must still be at offset 0
    // after the conversion.
    image.data()[0] = 200;
    ManagedImage dest(2, 3, PixelFormat::PixelFormatMono8);
    const auto bitmap = dest.bitmap();
    ManagedImage::defaultOutputPixelFormat(PixelFormat::PixelFormatBgr);
    image.ConvertToBitmapSource(dest);
    const auto source = dest.bitmapsource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(dest.bitmap(), bitmap);  // not refreshed by this conversion
    EXPECT_EQ(source->Format(), MediaPixelFormat::Bgr24);
    EXPECT_EQ(source->PixelWidth(), 3);
    EXPECT_EQ(source->PixelHeight(), 2);
    EXPECT_EQ(source->DpiX(), 96.0);
    // Three pixels of 3 bytes: these rows are packed, not padded to four bytes as in the writeable
    // bitmap.
    EXPECT_EQ(source->Stride(), 9);
    EXPECT_EQ(source->Pixels()[0], 200);
    // Writes to the destination's own buffer, which the source must not share.
    dest.data()[0] = 1;
    EXPECT_EQ(source->Pixels()[0], 200);
    // A 16-bit result gives no view.
    ManagedImage::defaultOutputPixelFormat(PixelFormat::PixelFormatBgr16);
    image.ConvertToBitmapSource(dest);
    // The earlier view is dropped, so a caller cannot mistake it for the result of this
    // conversion.
    EXPECT_EQ(dest.bitmapsource(), nullptr);
    // The setting is static and outlives this test, so the 16-bit format must not stay behind.
    ManagedImage::defaultOutputPixelFormat(PixelFormat::PixelFormatBgr);
}

TEST(Views, ConvertRefreshesOnlyTheDestination) {
    ManagedImage source(4, 4, PixelFormat::PixelFormatBgr);
    ManagedImage dest;
    const auto sourceView = source.bitmap();
    const auto destView = dest.bitmap();
    // Source and destination formats are equal here, and the destination view must be replaced all
    // the same.
    source.Convert(PixelFormat::PixelFormatBgr, dest);
    EXPECT_EQ(source.bitmap(), sourceView);
    ASSERT_NE(dest.bitmap(), nullptr);
    EXPECT_NE(dest.bitmap(), destView);
    EXPECT_EQ(dest.bitmap()->PixelFormat(), BitmapPixelFormat::Format24bppRgb);
}

TEST(Views, PlatformObjectsRefuseBadGeometry) {
    uint8_t pixels[16] = {};
    // A stride of 3 cannot hold four 8-bit pixels.
    EXPECT_THROW(Bitmap(4, 2, 3, BitmapPixelFormat::Format8bppIndexed, pixels),
                 std::invalid_argument);
    EXPECT_THROW(Bitmap(-1, 2, 3, BitmapPixelFormat::Format8bppIndexed, pixels),
                 std::invalid_argument);
    // Four rows of 4 bytes need 16, and the size given is 15. The next case passes all 16 and
    // fails on its format instead.
    EXPECT_THROW(
        BitmapSource::Create(4, 4, 96, 96, MediaPixelFormat::Gray8, nullptr, pixels, 15, 4),
        std::invalid_argument);
    EXPECT_THROW(
        BitmapSource::Create(4, 4, 96, 96, MediaPixelFormat::Default, nullptr, pixels, 16, 4),
        std::invalid_argument);
    WriteableBitmap bitmap(2, 2, 96, 96, MediaPixelFormat::Gray8, nullptr);
    // BackBuffer and AddDirtyRect both need a preceding Lock.
    EXPECT_THROW(bitmap.BackBuffer(), std::logic_error);
    EXPECT_THROW(bitmap.AddDirtyRect({0, 0, 1, 1}), std::logic_error);
    bitmap.Lock();
    // Starting at x = 1 with width 2, the rectangle ends at 3, past the bitmap's width of 2.
    EXPECT_THROW(bitmap.AddDirtyRect({1, 0, 2, 1}), std::out_of_range);
    bitmap.Unlock();
    // Two grey pixels take 2 bytes, rounded up to a stride of 4.
    EXPECT_EQ(bitmap.BackBufferStride(), 4);
}

}  // namespace
