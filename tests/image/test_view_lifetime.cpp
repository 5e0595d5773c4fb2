// Pixel memory outlives every view of it: a bitmap() view holds the storage it was made over, so
// each byte it claims stays readable after the image reallocates, releases or is destroyed;
// in-place fills still show through it. Run under AddressSanitizer, a dangling view fails here.
// Also: refused constructions throw, and the copy pool reuses only memory nobody holds.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Orlex/Image.h>
#include <OrlexManaged/OrlexManaged.h>

#include "image/src/ImageAccess.h"

namespace {

namespace M = OrlexManaged;

// Reads every byte the view claims (Height x Stride from Scan0) and returns them.
std::vector<uint8_t> ReadAll(const M::Bitmap& view) {
    // Row padding is read too, because Stride and not Width sets the length. The result is a copy,
    // so it can be compared after the view's memory has changed.
    const auto* p = static_cast<const uint8_t*>(view.Scan0());
    const std::size_t n = std::size_t(view.Height()) * std::size_t(view.Stride());
    return std::vector<uint8_t>(p, p + n);
}

// A Mono8 image of rows x cols whose bytes count up from `seed`.
void Fill(M::ManagedImage& image, uint8_t seed) {
    uint8_t* p = image.data();
    for (uint32_t i = 0; i < image.dataSize(); ++i) {
        // The sum wraps modulo 256. The 4 x 6 image with seed 40 holds 40 to 63, all different, so
        // a shifted read is noticed.
        p[i] = static_cast<uint8_t>(seed + i);
    }
}

// One way for an image to drop its memory. `name` becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct Mover {
    const char* name;
    // Makes `image` let go of the memory its current bitmap() was made over.
    std::function<void(M::ManagedImage& image)> move;
};

class ViewLifetime : public ::testing::TestWithParam<Mover> {};

// The order matters: take the view, copy its bytes, make the image let go, destroy the image, and
// only then read through the view again. From there on, the shared pointer `view` is all the test
// holds.
TEST_P(ViewLifetime, StaleViewKeepsShowingThePixelsItWasMadeOver) {
    auto image = std::make_unique<M::ManagedImage>(4, 6, M::PixelFormat::PixelFormatMono8);
    Fill(*image, 40);
    const std::shared_ptr<M::Bitmap> view = image->bitmap();
    ASSERT_NE(view, nullptr);
    const std::vector<uint8_t> before = ReadAll(*view);

    GetParam().move(*image);
    // In the Destroy case the mover does nothing, so this is the step that releases the memory.
    image.reset();

    // The view must also keep its old shape, even where the image has meanwhile become 64 rows
    // high.
    EXPECT_EQ(view->Width(), 6);
    EXPECT_EQ(view->Height(), 4);
    EXPECT_EQ(view->Stride(), 6);
    EXPECT_EQ(ReadAll(*view), before);
    // x = 5 and y = 3 address byte 3 * 6 + 5 = 23, the last one, which holds 63.
    EXPECT_EQ(view->GetPixel(5, 3).R, before[23]);
}

const M::ManagedImage& LargeBgrSource() {
    // Built on the first call and then shared by the tests that need a larger source.
    static const M::ManagedImage source = [] {
        M::ManagedImage s(64, 80, M::PixelFormat::PixelFormatRaw8, M::BayerTileFormat::RGGB);
        std::memset(s.data(), 0x5a, s.dataSize());
        return M::ManagedImage(s);
    }();
    return source;
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperationThatLetsGo, ViewLifetime,
    ::testing::Values(
        Mover{"ConvertToBitmapSource",
              [](M::ManagedImage& image) {
                  // The image starts with 24 bytes, far too few for 64 x 80 pixels, so the
                  // conversion has to allocate. The ASSERT leaves only this lambda; the test body
                  // runs on after it.
                  const_cast<M::ManagedImage&>(LargeBgrSource()).ConvertToBitmapSource(image);
                  ASSERT_EQ(image.rows(), 64u);  // grew into new memory
              }},
        Mover{"ConvertToWriteAbleBitmap",
              [](M::ManagedImage& image) {
                  const_cast<M::ManagedImage&>(LargeBgrSource()).ConvertToWriteAbleBitmap(image);
                  ASSERT_EQ(image.rows(), 64u);
              }},
        Mover{"ReleaseBuffer", [](M::ManagedImage& image) { image.ReleaseBuffer(); }},
        Mover{"Dispose", [](M::ManagedImage& image) { image.Dispose(); }},
        Mover{"Destroy", [](M::ManagedImage&) {}}),
    [](const auto& p) { return std::string(p.param.name); });

// The counterpart to the movers: the destination already has the right size, so its memory is
// kept. The same view object must then come back from bitmap() and show the new pixels.
TEST(ViewLifetime, ConvertThatFitsFillsInPlaceAndTheViewStaysCurrent) {
    M::ManagedImage dest(64, 80, M::PixelFormat::PixelFormatBgr);
    const std::shared_ptr<M::Bitmap> view = dest.bitmap();
    const_cast<M::ManagedImage&>(LargeBgrSource()).ConvertToBitmapSource(dest);
    EXPECT_EQ(dest.bitmap(), view);  // not refreshed
    EXPECT_EQ(view->Scan0(), dest.data());
    const std::vector<uint8_t> seen = ReadAll(*view);
    EXPECT_EQ(0, std::memcmp(seen.data(), dest.data(), seen.size()));
}

TEST(ViewLifetime, ViewOverACallersBufferShowsThatBuffer) {
    std::vector<uint8_t> buffer(24, 9);
    M::ManagedImage image(4, 6, 6, buffer.data(), 24, M::PixelFormat::PixelFormatMono8);
    EXPECT_EQ(image.bitmap()->Scan0(), buffer.data());
    // Written after the image was made, so the view can show 77 only if nothing was copied. The
    // vector still owns this memory and has to outlive the image and its views.
    buffer[7] = 77;
    EXPECT_EQ(ReadAll(*image.bitmap())[7], 77);
}

// `construct` runs inside the test's try block, not while the table is built. `says` is a part of
// the message, so the rest of the wording may change.
struct Refused {
    const char* name;
    std::function<void()> construct;
    M::ErrorType type;
    const char* says;
};

class RefusedConstruction : public ::testing::TestWithParam<Refused> {};

// Exceptions of other types are not caught here and fail the test.
TEST_P(RefusedConstruction, ThrowsSayingWhy) {
    try {
        GetParam().construct();
        FAIL() << "no exception";
    } catch (const M::OrxException& e) {
        EXPECT_EQ(e.Type(), GetParam().type);
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
}

// At namespace scope the table's lambdas can use it without a capture. Its 100 bytes fit a 10 x 10
// Mono8 image exactly, so each case below breaks just one rule.
std::vector<uint8_t> g_buffer(100);

// The TooLarge case asks for 70000 x 70000 x 3 = 14.7 billion bytes, more than a 32-bit size can
// hold.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, RefusedConstruction,
    ::testing::Values(
        Refused{"TooLarge", [] { M::ManagedImage(70000, 70000, M::PixelFormat::PixelFormatBgr); },
                M::ErrorType::InvalidParameter, "exceeds the largest image"},
        Refused{"StrideBelowRow",
                [] {
                    // Ten rows of 9 bytes would fit the buffer; the fault is that a row needs 10.
                    M::ManagedImage(10, 10, 9, g_buffer.data(), 100,
                                    M::PixelFormat::PixelFormatMono8);
                },
                M::ErrorType::InvalidParameter, "below the row size"},
        Refused{"NullBuffer",
                [] { M::ManagedImage(10, 10, 10, nullptr, 100, M::PixelFormat::PixelFormatMono8); },
                M::ErrorType::InvalidParameter, "no buffer"},
        Refused{"NullUnshapedBuffer", [] { M::ManagedImage(nullptr, 100); },
                M::ErrorType::InvalidParameter, "no buffer"},
        Refused{"BufferTooSmall",
                [] {
                    // 11 x 10 asks for 110 bytes where 100 are given. This is the one case with
                    // the type BufferTooSmall.
                    M::ManagedImage(10, 10, 11, g_buffer.data(), 100,
                                    M::PixelFormat::PixelFormatMono8);
                },
                M::ErrorType::BufferTooSmall, "below stride 11 x 10"},
        Refused{"ReceivedAboveBuffer",
                [] {
                    // The extra argument, 101, is the received size, which may not exceed the
                    // buffer's 100 bytes.
                    M::ManagedImage(10, 10, 10, g_buffer.data(), 100, 101,
                                    M::PixelFormat::PixelFormatMono8);
                },
                M::ErrorType::InvalidParameter, "Received data size 101"},
        Refused{"ZeroRowsOfAGivenBuffer",
                [] {
                    M::ManagedImage(0, 10, 10, g_buffer.data(), 100,
                                    M::PixelFormat::PixelFormatMono8);
                },
                M::ErrorType::InvalidParameter, "at least 1"}),
    [](const auto& p) { return std::string(p.param.name); });

// Zero rows are refused only together with a buffer. A buffer without a shape is accepted as well,
// and all its bytes count as data.
TEST(RefusedConstruction, TheEmptyImageAskedForIsMade) {
    M::ManagedImage empty(0, 0, M::PixelFormat::PixelFormatBgr);
    EXPECT_EQ(empty.rows(), 0u);
    EXPECT_EQ(empty.pixelFormat(), M::PixelFormat::PixelFormatBgr);
    M::ManagedImage unshaped(g_buffer.data(), 100);
    EXPECT_EQ(unshaped.dataSize(), 100u);
}

// The native pool under the callback copies.
TEST(ImageCopyPool, ReusesOnlyMemoryThatNobodyHolds) {
    // The argument is the number of idle buffers that the pool may keep.
    Orlex::ImageCopyPool pool(2);
    Orlex::Image frame(48, 64, Orlex::PixelFormat::PixelFormatMono8);
    std::memset(frame.GetData(), 1, frame.GetDataSize());

    auto first = std::make_unique<Orlex::Image>();
    ASSERT_EQ(pool.Copy(frame, *first).GetType(), Orlex::ErrorType::Ok);
    // Kept only to compare addresses; it is not read through once the image is gone.
    const unsigned char* firstPixels = first->GetData();
    EXPECT_EQ(first->GetRows(), 48u);
    EXPECT_EQ(first->GetData()[100], 1);
    // Destroying the image is what returns its buffer to the pool.
    first.reset();
    EXPECT_EQ(pool.IdleBuffers(), 1u);

    // Reused while nothing holds it; kept out of the pool while a storage reference lives.
    Orlex::Image second;
    ASSERT_EQ(pool.Copy(frame, second).GetType(), Orlex::ErrorType::Ok);
    EXPECT_EQ(second.GetData(), firstPixels);
    std::shared_ptr<unsigned char> held = second.GetDataStorage();
    // Drops the image's share only. The buffer goes back when the last reference to it ends, and
    // `held` is still one.
    ASSERT_EQ(second.ReleaseBuffer().GetType(), Orlex::ErrorType::Ok);
    EXPECT_EQ(pool.IdleBuffers(), 0u);

    // The new value makes an overwrite of the held buffer visible.
    std::memset(frame.GetData(), 2, frame.GetDataSize());
    Orlex::Image third;
    ASSERT_EQ(pool.Copy(frame, third).GetType(), Orlex::ErrorType::Ok);
    EXPECT_NE(third.GetData(), held.get());
    EXPECT_EQ(held.get()[100], 1);  // the held copy is untouched
    EXPECT_EQ(third.GetData()[100], 2);
    // The last reference belongs to the caller and not to an image, and the buffer still finds its
    // way back. `third` keeps its own, so just one is idle.
    held.reset();
    EXPECT_EQ(pool.IdleBuffers(), 1u);

    // At most maxIdle buffers stay idle; images may outlive the pool.
    std::vector<Orlex::Image> many(4);
    for (auto& image : many) {
        ASSERT_EQ(pool.Copy(frame, image).GetType(), Orlex::ErrorType::Ok);
    }
    // The four copies used the idle buffer and three new ones. Dropping three images offers three
    // buffers back: two are kept and the third is freed.
    many.resize(1);
    EXPECT_EQ(pool.IdleBuffers(), 2u);
}

TEST(ImageCopyPool, ImagesOutliveThePool) {
    Orlex::Image frame(8, 8, Orlex::PixelFormat::PixelFormatMono8);
    Orlex::Image copy;
    {
        Orlex::ImageCopyPool pool;
        ASSERT_EQ(pool.Copy(frame, copy).GetType(), Orlex::ErrorType::Ok);
    }
    // The pool is gone by now. Byte 63 is the last of 8 x 8, so the whole buffer must still belong
    // to the image.
    copy.GetData()[63] = 5;  // still its memory
    EXPECT_EQ(copy.GetData()[63], 5);
}

TEST(ImageCopyPool, GrowingFramesReplaceTooSmallIdleBuffers) {
    Orlex::ImageCopyPool pool(1);
    Orlex::Image small(4, 4, Orlex::PixelFormat::PixelFormatMono8);
    Orlex::Image large(64, 64, Orlex::PixelFormat::PixelFormatMono8);
    {
        // Leaves a 16-byte buffer idle at the end of the block, too small for the 4096 bytes
        // needed next.
        Orlex::Image copy;
        ASSERT_EQ(pool.Copy(small, copy).GetType(), Orlex::ErrorType::Ok);
    }
    Orlex::Image copy;
    ASSERT_EQ(pool.Copy(large, copy).GetType(), Orlex::ErrorType::Ok);
    EXPECT_EQ(copy.GetDataSize(), 4096u);
    EXPECT_EQ(pool.IdleBuffers(), 0u);  // the small one was freed, not kept beside
}

}  // namespace
