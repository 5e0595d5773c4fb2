// Pixel memory handed out by a capturing camera: views of an image that a camera refills, and
// the images and views handed to image callbacks, stay readable for as long as they are held.
// Under AddressSanitizer a view over freed memory fails here.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

#include "tests/support/SimFixture.h"

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;

constexpr uint32_t kCols = 40;
constexpr uint32_t kRows = 30;

std::vector<uint8_t> ReadAll(const M::Bitmap& view) {
    const auto* p = static_cast<const uint8_t*>(view.Scan0());
    return std::vector<uint8_t>(p, p + std::size_t(view.Height()) * std::size_t(view.Stride()));
}

// The scene rows of frame `blockId`, as the simulated colour camera sends them.
std::vector<uint8_t> Scene(uint32_t blockId) {
    std::vector<uint8_t> pixels(kRows * kCols);
    for (uint32_t r = 0; r < kRows; ++r) {
        for (uint32_t c = 0; c < kCols; ++c) {
            pixels[r * kCols + c] = Sim::ScenePixel(Orlex::BayerTileFormat::RGGB, blockId, r, c);
        }
    }
    return pixels;
}

class CapturedMemory : public orlex_test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        Sim::CameraSpec spec;
        spec.width = kCols;
        spec.height = kRows;
        spec.pacing = Sim::StreamPacing::Manual;
        // Found through the public identifier, as an application finds it.
        Sim::PlugCamera(spec);
        guid = bus.GetCameraFromIndex(0);
        camera.Connect(guid);
    }
    void TearDown() override {
        camera.Disconnect();
        SimFixture::TearDown();
    }

    M::ManagedBusManager bus;
    M::ManagedCamera camera;
    M::ManagedVelGuid guid;
};

TEST_F(CapturedMemory, ALargerFrameLeavesTheOldViewReadable) {
    M::ManagedImage image(2, 3, M::PixelFormat::PixelFormatRaw8);
    std::memset(image.data(), 7, image.dataSize());
    const std::shared_ptr<M::Bitmap> old = image.bitmap();
    camera.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    camera.RetrieveBuffer(image);
    ASSERT_EQ(image.rows(), kRows);  // grew into new memory
    EXPECT_EQ(image.bitmap(), old);  // no refresh
    EXPECT_EQ(old->Width(), 3);
    EXPECT_EQ(ReadAll(*old), std::vector<uint8_t>(6, 7));
    camera.StopCapture();
}

TEST_F(CapturedMemory, AFrameThatFitsShowsThroughTheExistingView) {
    M::ManagedImage image(kRows, kCols, M::PixelFormat::PixelFormatRaw8);
    const std::shared_ptr<M::Bitmap> view = image.bitmap();
    camera.StartCapture();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
        camera.RetrieveBuffer(image);
        EXPECT_EQ(view->Scan0(), image.data());
        EXPECT_EQ(ReadAll(*view), Scene(image.blockId()));
    }
    camera.StopCapture();
}

TEST_F(CapturedMemory, CallbackImagesAndTheirViewsStayReadableWhileHeld) {
    std::vector<std::shared_ptr<M::ManagedImage>> kept;
    std::vector<std::shared_ptr<M::Bitmap>> views;
    std::vector<uint32_t> ids;
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        ids.push_back(image->blockId());
        if (ids.size() <= 2) {
            kept.push_back(image);
            views.push_back(image->bitmap());
        }
    });
    // More frames than the pool keeps idle: the held copies must not be reused.
    ASSERT_EQ(Sim::ProduceFrames(guid, 8), 8u);
    camera.StopCapture();
    ASSERT_EQ(views.size(), 2u);
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(ReadAll(*views[i]), Scene(ids[i])) << "frame " << ids[i];
    }
    kept.clear();  // the images go; their views still hold the pixels
    EXPECT_EQ(ReadAll(*views[1]), Scene(ids[1]));
}

TEST_F(CapturedMemory, UsingACallbackImageAfterTheCallbackSaysToCopyIt) {
    std::shared_ptr<M::ManagedImage> kept;
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) { kept = image; });
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    camera.StopCapture();
    ASSERT_NE(kept, nullptr);
    try {
        (void)kept->rows();
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("copy it inside the callback"), std::string::npos)
            << e.what();
    }
}

TEST_F(CapturedMemory, SimulationTakesThePublicIdentifier) {
    EXPECT_FALSE(Sim::IsStreaming(guid));
    camera.StartCapture();
    EXPECT_TRUE(Sim::IsStreaming(guid));
    EXPECT_TRUE(Sim::SetStreamPacing(guid, Sim::StreamPacing::Manual));
    EXPECT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    EXPECT_EQ(Sim::ManagedGuid(Sim::NativeGuid(guid)), guid);
    camera.StopCapture();

    Sim::Fault fault;
    fault.operation = Sim::Operation::CameraStartCapture;
    fault.device = Sim::NativeGuid(guid);
    Sim::InjectFault(fault);
    EXPECT_THROW(camera.StartCapture(), M::OrxException);

    EXPECT_TRUE(Sim::Unplug(guid));
    EXPECT_EQ(bus.GetNumOfCameras(), 0u);
}

}  // namespace
