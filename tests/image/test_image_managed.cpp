// The wrapper image over the real native image: forwarding, the error paths as OrxException,
// the copy rules and release.
#include <cstring>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <Orlex/Image.h>
#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/MetadataRecords.h>
#include <OrlexManaged/OrxException.h>

#include "image/src/ImageAccess.h"

using namespace OrlexManaged;

namespace {

// Runs f and turns an OrxException into its error type, so a refusal can be compared with
// EXPECT_EQ. Ok means that f returned normally. Other exception types pass through, which is why
// the dispose test below checks std::logic_error with EXPECT_THROW.
template <typename F>
ErrorType ThrownType(F&& f) {
    try {
        f();
    } catch (const OrxException& e) {
        return e.Type();
    }
    return ErrorType::Ok;
}

TEST(ManagedImage, ForwardsGeometryAndAttributes) {
    ManagedImage image(5, 7, PixelFormat::PixelFormatRaw8, BayerTileFormat::GRBG);
    uint32_t rows = 0, cols = 0, stride = 0;
    PixelFormat format{};
    BayerTileFormat bayer{};
    image.GetDimensions(rows, cols, stride, format, bayer);
    EXPECT_EQ(rows, image.rows());
    EXPECT_EQ(cols, image.cols());
    EXPECT_EQ(stride, image.stride());
    EXPECT_EQ(format, image.pixelFormat());
    EXPECT_EQ(bayer, image.bayerTileFormat());
    EXPECT_EQ(rows, 5u);
    EXPECT_EQ(cols, 7u);
    EXPECT_EQ(bayer, BayerTileFormat::GRBG);
    EXPECT_EQ(image.bitsPerPixel(), 8u);
    // 5 rows of 7 one-byte pixels give 35, so the rows carry no padding.
    EXPECT_EQ(image.dataSize(), 35u);
    EXPECT_EQ(ManagedImage::DetermineBitsPerPixel(PixelFormat::PixelFormatBgru16), 64u);
    image.blockId(12);
    EXPECT_EQ(image.blockId(), 12u);
    // Metadata and time stamp as the native image holds them, new objects each time.
    Orlex::ImageMetadata metadata;
    // Both values are set on the native image behind the wrapper's back, so the getters below pass
    // only if they read through to it.
    metadata.embeddedFrameCounter = 4242;
    Orlex::TimeStamp stamp;
    // A negative value shows that the sign survives the way through the wrapper.
    stamp.seconds = -3;
    stamp.cycleOffset = 17;
    detail::GetNativeImage(image)->SetMetadata(metadata);
    detail::GetNativeImage(image)->SetTimeStamp(stamp);
    EXPECT_EQ(image.imageMetadata().embeddedFrameCounter(), 4242u);
    EXPECT_EQ(image.timeStamp().seconds(), -3);
    EXPECT_EQ(image.timeStamp().cycleOffset(), 17u);
    EXPECT_EQ(static_cast<Orlex::Image*>(image.GetRawNativeImagePointer()),
              detail::GetNativeImage(image));
    // Constructors without a Bayer parameter pass None.
    std::vector<uint8_t> buffer(64);
    // 4 rows of 16 bytes fill the 64-byte buffer although a row holds only 3 pixels. data()
    // returning the caller's pointer shows that the buffer is wrapped, not copied, so the vector
    // has to outlive both images.
    ManagedImage strided(4, 3, 16, buffer.data(), 64, PixelFormat::PixelFormatRaw8);
    EXPECT_EQ(strided.bayerTileFormat(), BayerTileFormat::None);
    EXPECT_EQ(strided.data(), buffer.data());
    // The buffer size (64) and the received size (40) are neighbouring integers; different values
    // reveal a swap.
    ManagedImage received(4, 3, 16, buffer.data(), 64, 40, PixelFormat::PixelFormatRaw8);
    EXPECT_EQ(received.receivedDataSize(), 40u);
    EXPECT_EQ(received.bayerTileFormat(), BayerTileFormat::None);
}

TEST(ManagedImage, NativeRefusalsArriveAsOrxException) {
    ManagedImage image(4, 4, PixelFormat::PixelFormatMono8);
    // Kept to show that the refused calls below leave the same bitmap in place.
    const auto before = image.bitmap();
    EXPECT_EQ(ThrownType([&] {
                  // A stride of 3 is too short for a row of four one-byte pixels.
                  image.SetDimensions(4, 4, 3, PixelFormat::PixelFormatMono8,
                                      BayerTileFormat::None);
              }),
              ErrorType::InvalidParameter);
    // The 4 x 4 Mono8 image needs 16 bytes; 3 are offered.
    const uint8_t few[3] = {};
    EXPECT_EQ(ThrownType([&] { image.SetData(few, 3); }), ErrorType::BufferTooSmall);
    EXPECT_EQ(image.bitmap(), before);  // no refresh after a refusal
    EXPECT_EQ(ThrownType([&] {
                  image.colorProcessingAlgorithm(static_cast<ColorProcessingAlgorithm>(42));
              }),
              ErrorType::InvalidParameter);
    EXPECT_EQ(ThrownType([] {
                  ManagedImage::defaultColorProcessingAlgorithm(ColorProcessingAlgorithm::Default);
              }),
              ErrorType::InvalidParameter);
    EXPECT_EQ(
        ThrownType([] { ManagedImage::defaultOutputPixelFormat(PixelFormat::PixelFormatMono12); }),
        ErrorType::InvalidParameter);
    ManagedImage dest;
    EXPECT_EQ(ThrownType([&] { image.Convert(PixelFormat::PixelFormatRaw12, dest); }),
              ErrorType::ImageConversionFailed);
    // A refused block id raises nothing.
    image.blockId(0xFFFFFFFFu);
}

TEST(ManagedImage, CopiesShareNothing) {
    ManagedImage source(2, 3, PixelFormat::PixelFormatMono8);
    // Byte 4 is row 1, column 1 of the 2 x 3 image.
    source.data()[4] = 77;
    ManagedImage copy(source);
    const std::shared_ptr<ManagedImage> callbackCopy =
        detail::MakeImageCopy(*detail::GetNativeImage(source));
    // The source is overwritten, resized and released in turn. The write comes first, while the
    // original pixels still exist: a copy that shared them would now read 1 instead of 77.
    source.data()[4] = 1;
    source.SetDimensions(9, 9, 9, PixelFormat::PixelFormatMono8, BayerTileFormat::None);
    source.ReleaseBuffer();
    for (ManagedImage* image : {&copy, callbackCopy.get()}) {
        EXPECT_EQ(image->rows(), 2u);
        EXPECT_EQ(image->data()[4], 77);
        EXPECT_NE(image->data(), source.data());
        // An assertion, because the next line dereferences the bitmap.
        ASSERT_NE(image->bitmap(), nullptr);
        EXPECT_EQ(image->bitmap()->Scan0(), image->data());
    }
}

TEST(ManagedImage, DisposeReleasesOnceAndLaterUseIsRefused) {
    ManagedImage image(2, 2, PixelFormat::PixelFormatBgr);
    const auto view = image.bitmap();
    image.Dispose();
    // A second Dispose has to be harmless.
    image.Dispose();
    EXPECT_EQ(image.bitmap(), view);  // views are not cleared by release
    EXPECT_THROW((void)image.rows(), std::logic_error);
    EXPECT_THROW(detail::GetNativeImage(image), std::logic_error);
    ManagedImage other;
    // A released image is refused as a conversion's destination too, and below as the source of a
    // copy.
    EXPECT_THROW(other.Convert(PixelFormat::PixelFormatBgr, image), std::logic_error);
    EXPECT_THROW(ManagedImage copy(image), std::logic_error);
}

}  // namespace
