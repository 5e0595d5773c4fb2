// The Aravis transport against Aravis's own GigE Vision fake camera, through the wrapper: the
// switch that keeps it off, discovery and description, the bootstrap registers, controls over
// GenICam features, capture in both grab modes, packet loss, a camera that dies mid-stream, and
// orlex-grab. Every test runs in a private network namespace of its own (Main.cpp).

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/BusManager.h>
#include <Orlex/Camera.h>
#include <Orlex/Image.h>
#include <OrlexManaged/OrlexManaged.h>

#include "tests/aravis/FakeCameraFixture.h"
#include "tests/support/Throws.h"

extern char** environ;

namespace {

namespace M = OrlexManaged;
using orlex_test::FakeCamera;
using orlex_test::Throws;

constexpr uint32_t kSerial = 40310;

uint32_t Fnv1a(const std::string& text) {
    uint32_t h = 2166136261u;
    for (const char c : text) {
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return h;
}

// Sockets this process holds open.
int OpenSockets() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0) {
            ++n;
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return n;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()),
                       strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Starts a fake camera in the test's namespace; the transport is switched on by each test.
class FakeGigE : public orlex_test::FakeCameraTest {
  protected:
    void SetUp() override {
        FakeCameraTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(fake.Start(std::to_string(kSerial), Loss())) << "orlex-fake-gige did not start";
    }
    virtual double Loss() const { return 0.0; }

    // Switches Aravis on and connects to the fake camera.
    void Connect() { ConnectTo(kSerial); }
    // The fake camera at about 100 frames per second, so that tests do not wait long.
    void Fast() {
        M::CameraProperty rate;
        rate.type(M::PropertyType::FrameRate);
        rate.present(true);
        rate.onOff(true);
        rate.absControl(true);
        rate.absValue(100.0f);
        camera.SetProperty(rate);
    }
    void Configure(M::GrabMode mode, uint32_t buffers, int32_t timeoutMs) {
        M::OrxConfig config = camera.GetConfiguration();
        config.grabMode(mode);
        config.numBuffers(buffers);
        config.grabTimeout(timeoutMs);
        camera.SetConfiguration(config);
    }
};

TEST_F(FakeGigE, OffUnlessSwitchedOnAndThenNoSocketIsOpened) {
    M::ManagedBusManager::EnableTransports("sim");
    const int before = OpenSockets();
    EXPECT_EQ(bus.GetNumOfCameras(), 0u);
    bus.RescanBus();
    EXPECT_EQ(Throws([&] { bus.GetCameraFromSerialNumber(kSerial); }).Type(),
              M::ErrorType::NotFound);
    EXPECT_EQ(OpenSockets(), before) << "the simulated bus alone opened a socket";

    EXPECT_EQ(Throws([&] { M::ManagedBusManager::EnableTransports("sim,v4l2"); }).Type(),
              M::ErrorType::InvalidParameter);
    EXPECT_EQ(bus.GetNumOfCameras(), 0u) << "a refused list switched something on";

    SwitchOn(" sim , aravis ");
    EXPECT_EQ(bus.GetNumOfCameras(), 1u);
    M::ManagedBusManager::EnableTransports("");
    EXPECT_EQ(bus.GetNumOfCameras(), 0u);
}

TEST_F(FakeGigE, DiscoveryDescribesTheCamera) {
    SwitchOn("aravis");
    const std::vector<M::CameraInfo> found = M::ManagedBusManager::DiscoverGigECameras();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serialNumber(), kSerial);
    EXPECT_EQ(found[0].modelName(), "Fake");
    Connect();
    const M::ManagedVelGuid guid = bus.GetCameraFromSerialNumber(kSerial);
    EXPECT_EQ(bus.GetInterfaceTypeFromGuid(guid), M::InterfaceType::GigE);
    EXPECT_EQ(bus.GetCameraSerialNumberFromIndex(0), kSerial);
    EXPECT_TRUE(bus.GetCameraFromIndex(0).Equals(&guid));

    const M::CameraInfo info = camera.GetCameraInfo();
    EXPECT_EQ(info.serialNumber(), kSerial);
    EXPECT_EQ(info.interfaceType(), M::InterfaceType::GigE);
    EXPECT_EQ(info.vendorName(), "Aravis");
    EXPECT_EQ(info.modelName(), "Fake");
    EXPECT_EQ(info.firmwareVersion(), ARAVIS_VERSION_TEXT);
    EXPECT_EQ(info.sensorResolution(), "2048x2048");
    ASSERT_TRUE(info.ipAddress().has_value());
    EXPECT_EQ(info.ipAddress()->GetAddressBytes(), (std::vector<uint8_t>{127, 0, 0, 1}));
    ASSERT_TRUE(info.macAddress().has_value());
    const uint32_t high = camera.ReadGVCPRegister(0x0008), low = camera.ReadGVCPRegister(0x000C);
    EXPECT_EQ(info.macAddress()->GetAddressBytes(),
              (std::vector<uint8_t>{uint8_t(high >> 8), uint8_t(high), uint8_t(low >> 24),
                                    uint8_t(low >> 16), uint8_t(low >> 8), uint8_t(low)}));
    EXPECT_EQ(info.xmlURL1().rfind("Local:", 0), 0u) << info.xmlURL1();
}

// The serial number rule: a decimal text below 2^32 without leading zeros is that number, any
// other text its FNV-1a hash. One camera per case, in turn.
TEST_F(FakeGigE, SerialTextsMapToNumbersOrToTheirHash) {
    const struct {
        const char* text;
        uint32_t serial;
    } cases[] = {
        {"4294967295", 4294967295u},         {"7", 7u},         {"007", Fnv1a("007")},
        {"4294967296", Fnv1a("4294967296")}, {"0", Fnv1a("0")}, {"GV-12", Fnv1a("GV-12")},
    };
    SwitchOn("aravis");
    for (const auto& c : cases) {
        ASSERT_TRUE(fake.Start(c.text)) << c.text;
        bus.RescanBus();  // a list younger than two seconds is not asked again
        ASSERT_EQ(bus.GetNumOfCameras(), 1u) << c.text;
        EXPECT_EQ(bus.GetCameraSerialNumberFromIndex(0), c.serial) << c.text;
    }
}

TEST_F(FakeGigE, AWrongSerialIsNotFound) {
    Connect();
    const M::OrxException e = Throws([&] { bus.GetCameraFromSerialNumber(kSerial + 1); });
    EXPECT_EQ(e.Type(), M::ErrorType::NotFound);
    EXPECT_NE(std::string(e.what()).find(std::to_string(kSerial + 1)), std::string::npos)
        << e.what();
}

TEST_F(FakeGigE, BootstrapRegistersAndTextsComeFromTheDevice) {
    Connect();
    EXPECT_EQ(camera.ReadGVCPRegister(0x0938), 3000u) << "heartbeat timeout";
    EXPECT_EQ(camera.ReadGVCPRegister(0x0024), 0x7F000001u) << "current IP 127.0.0.1";
    EXPECT_NE(camera.ReadGVCPRegister(0x0A00) & 0x2u, 0u) << "CCP: this host has control";
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D04) & 0xFFFFu, 1400u) << "SCPS0: packet size";

    const struct {
        uint32_t address;
        size_t size;
        std::string text;
    } texts[] = {
        {0x0048, 32, "Aravis"},
        {0x0068, 32, "Fake"},
        {0x00D8, 16, std::to_string(kSerial)},
    };
    for (const auto& t : texts) {
        std::vector<uint8_t> bytes(t.size);
        camera.ReadGVCPMemory(t.address, bytes);
        EXPECT_EQ(Text(bytes), t.text) << std::hex << t.address;
    }
    // A write reaches the device: the stream channel's packet size, read back.
    camera.WriteGVCPRegister(0x0D04, 1200);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D04) & 0xFFFFu, 1200u);
}

// Aravis negotiates the size with the camera. The fake camera fires no test packets, so Aravis
// keeps the size the camera has: the search finds that one, and leaves it set.
TEST_F(FakeGigE, PacketSizeIsNegotiatedThroughAravis) {
    Connect();
    for (const uint32_t current : {1000u, 1400u}) {
        camera.WriteGVCPRegister(0x0D04, current);
        EXPECT_EQ(camera.DiscoverGigEPacketSize(), current);
        EXPECT_EQ(camera.ReadGVCPRegister(0x0D04) & 0xFFFFu, current);
    }
    // A test packet fired by hand: answered, and the packet size stays.
    camera.WriteGVCPRegister(0x0D04, 0x80000000u | 1000u);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D04) & 0xFFFFu, 1400u);
}

TEST_F(FakeGigE, ExposureAndGainInTheSimulatedCamerasUnits) {
    Connect();
    const M::CameraPropertyInfo shutter = camera.GetPropertyInfo(M::PropertyType::Shutter);
    ASSERT_TRUE(shutter.present());
    ASSERT_TRUE(shutter.absValSupported());
    EXPECT_EQ(shutter.unitAbbr(), "s");
    EXPECT_FLOAT_EQ(shutter.absMin(), 10e-6f);  // ExposureTimeAbs: 10 us ..
    EXPECT_FLOAT_EQ(shutter.absMax(), 10.0f);   // .. 10 s

    M::CameraProperty p = camera.GetProperty(M::PropertyType::Shutter);
    EXPECT_FLOAT_EQ(p.absValue(), 0.01f);  // the fake camera's 10000 us
    p.absControl(true);
    p.absValue(0.02f);
    camera.SetProperty(p);
    EXPECT_NEAR(camera.GetProperty(M::PropertyType::Shutter).absValue(), 0.02f, 1e-6);
    // The fake camera keeps the exposure time in microseconds in its register 0x120.
    EXPECT_EQ(camera.ReadGVCPRegister(0x120), 20000u);

    // GainRaw: an integer with no unit; auto off.
    const M::CameraPropertyInfo gain = camera.GetPropertyInfo(M::PropertyType::Gain);
    ASSERT_TRUE(gain.present());
    EXPECT_FALSE(gain.absValSupported());
    EXPECT_EQ(gain.max(), 10u);
    M::CameraProperty g = camera.GetProperty(M::PropertyType::Gain);
    g.valueA(7);
    g.autoManualMode(false);
    camera.SetProperty(g);
    EXPECT_EQ(camera.GetProperty(M::PropertyType::Gain).valueA(), 7u);
    EXPECT_EQ(camera.ReadGVCPRegister(0x110), 7u);
    g.valueA(11);
    EXPECT_EQ(Throws([&] { camera.SetProperty(g); }).Type(), M::ErrorType::InvalidParameter);
    EXPECT_EQ(camera.ReadGVCPRegister(0x110), 7u) << "a refused value reached the camera";
}

TEST_F(FakeGigE, APropertyTheCameraLacksReadsAsNotPresentAndRefusesToBeSet) {
    Connect();
    for (const M::PropertyType type :
         {M::PropertyType::Brightness, M::PropertyType::Gamma, M::PropertyType::WhiteBalance}) {
        EXPECT_FALSE(camera.GetPropertyInfo(type).present()) << static_cast<int>(type);
        M::CameraProperty p = camera.GetProperty(type);
        EXPECT_FALSE(p.present()) << static_cast<int>(type);
        p.type(type);
        p.present(true);
        p.onOff(true);
        p.valueA(1);
        EXPECT_EQ(Throws([&] { camera.SetProperty(p); }).Type(), M::ErrorType::PropertyNotPresent)
            << static_cast<int>(type);
    }
}

TEST_F(FakeGigE, BufferFramesKeepsEveryFrameInOrderDropFramesGivesTheNewest) {
    Connect();
    Fast();
    for (const M::GrabMode mode : {M::GrabMode::BufferFrames, M::GrabMode::DropFrames}) {
        SCOPED_TRACE(mode == M::GrabMode::BufferFrames ? "BufferFrames" : "DropFrames");
        Configure(mode, 40, 5000);
        camera.StartCapture();
        M::ManagedImage image;
        camera.RetrieveBuffer(image);
        EXPECT_EQ(image.rows(), 512u);
        EXPECT_EQ(image.cols(), 512u);
        EXPECT_EQ(image.pixelFormat(), M::PixelFormat::PixelFormatMono8);
        EXPECT_EQ(image.receivedDataSize(), 512u * 512u);
        const uint8_t* px = image.data();
        EXPECT_NE(std::vector<uint8_t>(px, px + 512), std::vector<uint8_t>(512, px[0]))
            << "the fake camera's pattern is missing";
        const uint32_t first = image.blockId();
        // About 20 frames arrive meanwhile: fewer than the 40 buffers.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        camera.RetrieveBuffer(image);
        if (mode == M::GrabMode::BufferFrames) {
            EXPECT_EQ(image.blockId(), first + 1);
        } else {
            EXPECT_GT(image.blockId(), first + 5);
        }
        uint32_t last = image.blockId();
        for (int i = 0; i < 5; ++i) {
            camera.RetrieveBuffer(image);
            EXPECT_GT(image.blockId(), last);
            last = image.blockId();
        }
        camera.StopCapture();
        EXPECT_EQ(Throws([&] { camera.RetrieveBuffer(image); }).Type(),
                  M::ErrorType::IsochNotStarted);
        EXPECT_EQ(camera.GetStats().imageCorrupt(), 0u);
    }
}

TEST_F(FakeGigE, ImageSettingsAndBinningGoToTheCamerasFeatures) {
    Connect();
    Fast();
    const M::GigEImageSettingsInfo info = camera.GetGigEImageSettingsInfo();
    EXPECT_EQ(info.maxWidth(), 2048u);  // the fake camera's SensorWidth / SensorHeight
    EXPECT_EQ(info.maxHeight(), 2048u);
    EXPECT_EQ(info.imageHStepSize(), 1u);
    EXPECT_EQ(info.offsetVStepSize(), 1u);
    for (const M::PixelFormat pf :
         {M::PixelFormat::PixelFormatMono8, M::PixelFormat::PixelFormatMono16,
          M::PixelFormat::PixelFormatRaw8}) {
        EXPECT_NE(info.pixelFormatBitField() & static_cast<uint32_t>(pf), 0u)
            << static_cast<uint32_t>(pf);
    }
    M::GigEImageSettings s = camera.GetGigEImageSettings();
    EXPECT_EQ(s.width(), 512u);
    EXPECT_EQ(s.height(), 512u);
    EXPECT_EQ(s.offsetX(), 0u);
    EXPECT_EQ(s.pixelFormat(), M::PixelFormat::PixelFormatMono8);

    // A smaller region with an offset, in Mono16: read back, and the next frame has its size.
    s.width(320);
    s.height(240);
    s.offsetX(64);
    s.offsetY(32);
    s.pixelFormat(M::PixelFormat::PixelFormatMono16);
    camera.SetGigEImageSettings(s);
    const M::GigEImageSettings now = camera.GetGigEImageSettings();
    EXPECT_EQ(now.width(), 320u);
    EXPECT_EQ(now.height(), 240u);
    EXPECT_EQ(now.offsetX(), 64u);
    EXPECT_EQ(now.offsetY(), 32u);
    EXPECT_EQ(now.pixelFormat(), M::PixelFormat::PixelFormatMono16);

    // Refused, and nothing changes: a region past the sensor, a format the camera lacks.
    M::GigEImageSettings bad = now;
    bad.offsetX(2048 - 100);
    EXPECT_EQ(Throws([&] { camera.SetGigEImageSettings(bad); }).Type(),
              M::ErrorType::InvalidSettings);
    bad = now;
    bad.pixelFormat(M::PixelFormat::PixelFormat411Yuv8);
    EXPECT_EQ(Throws([&] { camera.SetGigEImageSettings(bad); }).Type(),
              M::ErrorType::InvalidParameter);
    EXPECT_EQ(camera.GetGigEImageSettings().offsetX(), 64u);
    EXPECT_EQ(camera.GetGigEImageSettings().pixelFormat(), M::PixelFormat::PixelFormatMono16);

    uint32_t h = 0, v = 0;
    camera.GetGigEImageBinningSettings(h, v);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(v, 1u);
    camera.SetGigEImageBinningSettings(2, 4);
    camera.GetGigEImageBinningSettings(h, v);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(Throws([&] { camera.SetGigEImageBinningSettings(17, 1); }).Type(),
              M::ErrorType::InvalidSettings);
    camera.SetGigEImageBinningSettings(1, 1);

    camera.StartCapture();
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    EXPECT_EQ(image.cols(), 320u);
    EXPECT_EQ(image.rows(), 240u);
    EXPECT_EQ(image.pixelFormat(), M::PixelFormat::PixelFormatMono16);
    EXPECT_EQ(image.receivedDataSize(), 320u * 240u * 2u);
    // While the stream runs, the settings are locked.
    EXPECT_EQ(Throws([&] { camera.SetGigEImageSettings(s); }).Type(),
              M::ErrorType::IsochAlreadyStarted);
    EXPECT_EQ(Throws([&] { camera.SetGigEImageBinningSettings(2, 2); }).Type(),
              M::ErrorType::IsochAlreadyStarted);
    camera.StopCapture();
    camera.GetGigEImageBinningSettings(h, v);
    EXPECT_EQ(h, 1u);
    s.width(128);
    camera.SetGigEImageSettings(s);  // unlocked again
    EXPECT_EQ(camera.GetGigEImageSettings().width(), 128u);
}

TEST_F(FakeGigE, ImageCallbackCountsFramesAndStops) {
    Connect();
    Fast();
    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        std::lock_guard lock(mutex);
        frames += image->cols() == 512u ? 1 : 0;
        cv.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= 10; }));
    }
    camera.StopCapture();
    std::lock_guard lock(mutex);
    const int stopped = frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames, stopped) << "a frame arrived after StopCapture";
}

TEST_F(FakeGigE, AKilledCameraEndsCaptureWithNotConnectedAndIsAnnounced) {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint32_t> removed, arrived;
    auto record = [&](std::vector<uint32_t>* list) {
        return [&, list](void*, uint32_t serial) {
            std::lock_guard lock(mutex);
            list->push_back(serial);
            cv.notify_all();
        };
    };
    void* removal =
        bus.RegisterCallback(record(&removed), M::ManagedCallbackType::Removal, nullptr);
    void* arrival =
        bus.RegisterCallback(record(&arrived), M::ManagedCallbackType::Arrival, nullptr);
    Connect();
    Fast();
    Configure(M::GrabMode::BufferFrames, 10, 60000);
    camera.StartCapture();
    M::ManagedImage image;
    camera.RetrieveBuffer(image);

    fake.Kill();
    const auto start = std::chrono::steady_clock::now();
    const M::OrxException e = Throws([&] {
        for (;;) {
            camera.RetrieveBuffer(image);  // the frames already on their way, then the end
        }
    });
    EXPECT_EQ(e.Type(), M::ErrorType::NotConnected) << e.what();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45))
        << "woke by the time-out, not by the loss";
    EXPECT_NE(e.NativeErrorTrace().find("heartbeat"), std::string::npos) << e.NativeErrorTrace();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !removed.empty(); }));
        EXPECT_EQ(removed, std::vector<uint32_t>{kSerial});
    }
    EXPECT_EQ(Throws([&] { camera.GetProperty(M::PropertyType::Shutter); }).Type(),
              M::ErrorType::NotConnected);
    camera.Disconnect();

    // The same camera back: an arrival, and it connects and streams again.
    ASSERT_TRUE(fake.Start(std::to_string(kSerial)));
    EXPECT_EQ(bus.GetNumOfCameras(), 1u);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !arrived.empty(); }));
        EXPECT_EQ(arrived, std::vector<uint32_t>{kSerial});
    }
    camera.Connect(bus.GetCameraFromSerialNumber(kSerial));
    camera.StartCapture();
    camera.RetrieveBuffer(image);
    camera.StopCapture();
    camera.Disconnect();
    bus.UnregisterCallback(removal);
    bus.UnregisterCallback(arrival);
}

// The first row of an image's pixels: the fake camera's pattern moves with the frame.
std::vector<uint8_t> FirstRow(M::ManagedImage& image) {
    return std::vector<uint8_t>(image.data(), image.data() + image.cols());
}

// Makes bitmap() a view over the image's memory as it is now.
void RefreshView(M::ManagedImage& image) {
    image.SetDimensions(image.rows(), image.cols(), image.stride(), image.pixelFormat(),
                        image.bayerTileFormat());
}

// An image without memory takes the frame's own buffer. Taken one at a time and let go of at
// once, successive frames lie in a few buffers used in turn; copies would lie each in new memory
// (the sanitizers never hand out a block just freed) or in the block just freed.
TEST_F(FakeGigE, AnImageWithoutMemoryTakesTheFramesBuffer) {
    Connect();
    Fast();
    Configure(M::GrabMode::BufferFrames, 4, 5000);
    camera.StartCapture();
    std::set<const uint8_t*> seen;
    const uint8_t* previous = nullptr;
    for (int i = 0; i < 100; ++i) {
        M::ManagedImage image;
        camera.RetrieveBuffer(image);
        ASSERT_EQ(image.dataSize(), 512u * 512u);
        EXPECT_NE(image.data(), previous) << "two frames in turn lie in the same memory";
        previous = image.data();
        seen.insert(previous);
    }
    camera.StopCapture();
    EXPECT_GT(seen.size(), 2u);
    EXPECT_LT(seen.size(), 40u) << "100 frames lay in " << seen.size()
                                << " places: copied into new memory, not taken";
}

// An image that has memory keeps it: the newest frame is copied in, and a view over it shows
// that frame. A fresh image retrieved meanwhile lies elsewhere.
TEST_F(FakeGigE, AnImageWithMemoryKeepsItAndShowsTheNewestFrame) {
    Connect();
    Fast();
    Configure(M::GrabMode::DropFrames, 4, 5000);
    camera.StartCapture();
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    RefreshView(image);
    const std::shared_ptr<M::Bitmap> view = image.bitmap();
    ASSERT_TRUE(view);
    uint8_t* const memory = image.data();
    uint32_t last = image.blockId();
    std::vector<uint8_t> lastRow = FirstRow(image);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        camera.RetrieveBuffer(image);
        EXPECT_EQ(image.data(), memory);
        EXPECT_GT(image.blockId(), last + 1) << "DropFrames gave an older frame than the newest";
        EXPECT_NE(FirstRow(image), lastRow) << "the image shows the frame before";
        EXPECT_EQ(std::memcmp(view->Scan0(), image.data(), 512), 0);
        last = image.blockId();
        lastRow = FirstRow(image);
        M::ManagedImage fresh;
        camera.RetrieveBuffer(fresh);
        EXPECT_NE(fresh.data(), memory);
        EXPECT_EQ(FirstRow(image), lastRow) << "a later frame was written into a held image";
    }
    camera.StopCapture();
}

// An image holding a frame's buffer treats it as its own memory: a geometry that fits keeps it,
// one that needs more lets go of it, and the buffer then carries later frames; a view over it
// (bitmap()) keeps it until the view goes too.
TEST_F(FakeGigE, AnImageLetsGoOfTheFramesBufferWhenItNeedsMore) {
    Connect();
    Fast();
    Configure(M::GrabMode::BufferFrames, 4, 5000);
    camera.StartCapture();
    // Whether `buffer` carries one of the next `frames` frames, each retrieved into a new image.
    auto comesBack = [&](const uint8_t* buffer, int frames) {
        for (int i = 0; i < frames; ++i) {
            M::ManagedImage fresh;
            camera.RetrieveBuffer(fresh);
            if (fresh.data() == buffer) {
                return true;
            }
        }
        return false;
    };
    auto image = std::make_unique<M::ManagedImage>();
    camera.RetrieveBuffer(*image);
    const uint8_t* buffer = image->data();
    image->SetDimensions(256, 256, 256, M::PixelFormat::PixelFormatMono8,
                         M::BayerTileFormat::None);  // also makes bitmap() a view over it
    EXPECT_EQ(image->data(), buffer) << "a geometry that fits moved the image";
    image->SetDimensions(1024, 1024, 1024, M::PixelFormat::PixelFormatMono8,
                         M::BayerTileFormat::None);  // the view follows to the new memory
    EXPECT_NE(image->data(), buffer);
    EXPECT_TRUE(comesBack(buffer, 60)) << "the buffer let go of carried no later frame";

    image = std::make_unique<M::ManagedImage>();
    camera.RetrieveBuffer(*image);
    buffer = image->data();
    RefreshView(*image);
    image->ReleaseBuffer();  // the view keeps the frame
    EXPECT_FALSE(comesBack(buffer, 40)) << "a frame under a view was given back";
    image.reset();
    EXPECT_TRUE(comesBack(buffer, 60)) << "the buffer let go of carried no later frame";
    camera.StopCapture();
}

// Images the application keeps hold the frames' buffers: kept beyond the pool and Aravis's own
// buffers, the stream runs on, no kept frame is overwritten, and the grab modes hold.
TEST_F(FakeGigE, FramesHeldBeyondThePoolLetTheStreamRun) {
    Connect();
    Fast();
    for (const M::GrabMode mode : {M::GrabMode::BufferFrames, M::GrabMode::DropFrames}) {
        SCOPED_TRACE(mode == M::GrabMode::BufferFrames ? "BufferFrames" : "DropFrames");
        Configure(mode, 3, 5000);
        camera.StartCapture();
        std::vector<std::unique_ptr<M::ManagedImage>> held;
        std::vector<std::vector<uint8_t>> rows;
        std::set<const uint8_t*> places;
        uint32_t last = 0;
        for (int i = 0; i < 30; ++i) {
            held.push_back(std::make_unique<M::ManagedImage>());
            camera.RetrieveBuffer(*held.back());
            EXPECT_GT(held.back()->blockId(), last);
            last = held.back()->blockId();
            rows.push_back(FirstRow(*held.back()));
            places.insert(held.back()->data());
        }
        EXPECT_EQ(places.size(), 30u) << "held frames share memory";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // about 20 frames
        M::ManagedImage next;
        camera.RetrieveBuffer(next);
        if (mode == M::GrabMode::DropFrames) {
            EXPECT_GT(next.blockId(), last + 5);
        } else {
            EXPECT_GT(next.blockId(), last);
        }
        last = next.blockId();
        for (int i = 0; i < 5; ++i) {
            camera.RetrieveBuffer(next);
            EXPECT_GT(next.blockId(), last);
            last = next.blockId();
        }
        for (size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(FirstRow(*held[i]), rows[i]) << "held frame " << i << " was overwritten";
        }
        camera.StopCapture();
    }
}

// Images and views over the frames' buffers stay readable after the capture stops, the camera
// is disconnected and the camera object is destroyed (the sanitizers see every read).
TEST_F(FakeGigE, ImagesAndViewsOutliveStopDisconnectAndTheCameraObject) {
    SwitchOn("sim,aravis");
    struct Kept {
        std::unique_ptr<M::ManagedImage> image = std::make_unique<M::ManagedImage>();
        std::shared_ptr<M::Bitmap> view;
        std::vector<uint8_t> row;
    };
    std::vector<Kept> kept;
    auto keep = [&](M::ManagedGigECamera& cam) {
        Kept k;
        cam.RetrieveBuffer(*k.image);
        RefreshView(*k.image);
        k.view = k.image->bitmap();
        k.row = FirstRow(*k.image);
        kept.push_back(std::move(k));
    };
    auto cam = std::make_unique<M::ManagedGigECamera>();
    const M::ManagedVelGuid guid = bus.GetCameraFromSerialNumber(kSerial);
    cam->Connect(guid);
    cam->StartCapture();
    keep(*cam);
    cam->StopCapture();
    cam->StartCapture();
    keep(*cam);
    cam->Disconnect();
    cam->Connect(guid);
    cam->StartCapture();
    keep(*cam);
    keep(*cam);
    cam.reset();            // destroyed while it captures
    kept[1].image.reset();  // a view alone outlives its image
    kept[3].image->Dispose();
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(kept[i].view) << i;
        EXPECT_EQ(std::memcmp(kept[i].view->Scan0(), kept[i].row.data(), kept[i].row.size()), 0)
            << i;
        if (kept[i].image && i != 3) {
            EXPECT_EQ(FirstRow(*kept[i].image), kept[i].row) << i;
        }
    }
}

// The device library's image callback sees each frame in Aravis's buffer: a holder of the
// image's storage keeps that frame, unchanged, past the callback, past the pool's slots and past
// the camera; the frames not held go back to Aravis.
TEST_F(FakeGigE, TheImageCallbackSeesTheFrameInPlaceAndAHolderKeepsIt) {
    SwitchOn("sim,aravis");
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::shared_ptr<unsigned char>> held;
        std::vector<std::vector<uint8_t>> rows;
        int frames = 0;
    } seen;
    const Orlex::ImageEventCallback callback = [](Orlex::Image* image, const void* data) {
        auto& s = *static_cast<Seen*>(const_cast<void*>(data));
        std::lock_guard lock(s.mutex);
        ++s.frames;
        if (s.held.size() < 20 && s.frames % 2 == 0) {
            s.held.push_back(image->GetDataStorage());
            s.rows.emplace_back(image->GetData(), image->GetData() + image->GetCols());
        }
        s.cv.notify_all();
    };
    Orlex::BusManager natives;
    Orlex::VelGuid guid;
    ASSERT_EQ(natives.GetCameraFromSerialNumber(kSerial, &guid), Orlex::ErrorType::Ok);
    {
        Orlex::Camera cam;
        ASSERT_EQ(cam.Connect(&guid), Orlex::ErrorType::Ok);
        Orlex::OrxConfig config;
        ASSERT_EQ(cam.GetConfiguration(&config), Orlex::ErrorType::Ok);
        config.numBuffers = 4;
        ASSERT_EQ(cam.SetConfiguration(&config), Orlex::ErrorType::Ok);
        ASSERT_EQ(cam.StartCapture(callback, &seen), Orlex::ErrorType::Ok);
        std::unique_lock lock(seen.mutex);
        ASSERT_TRUE(
            seen.cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen.frames >= 60; }));
    }  // the camera object goes while it captures
    std::set<const unsigned char*> places;
    for (size_t i = 0; i < seen.held.size(); ++i) {
        ASSERT_NE(seen.held[i], nullptr) << "the callback's image shares no storage";
        places.insert(seen.held[i].get());
        EXPECT_EQ(std::memcmp(seen.held[i].get(), seen.rows[i].data(), seen.rows[i].size()), 0)
            << "held frame " << i << " was overwritten";
    }
    EXPECT_EQ(places.size(), seen.held.size()) << "held frames share memory";
}

// A slow image callback does not hold up Aravis's receiver: while the callback takes its time
// with one frame, the next ones are received (their time stamps are the times Aravis began
// them), and at most 10 wait for the callback, with one more begun when the callback returns.
TEST_F(FakeGigE, ASlowImageCallbackDoesNotHoldUpTheReceiver) {
    Connect();
    Fast();
    using Clock = std::chrono::system_clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<double> stamps;  // seconds since the epoch, of the frames after the first
    double slept = 0;            // when the first call ended
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        const M::TimeStamp t = image->timeStamp();
        const double stamp = static_cast<double>(t.seconds()) + t.microSeconds() * 1e-6;
        std::unique_lock lock(mutex);
        if (slept == 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // about 50 frames
            lock.lock();
            slept = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            return;
        }
        stamps.push_back(stamp);
        cv.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return stamps.size() >= 20; }));
    }
    camera.StopCapture();
    std::lock_guard lock(mutex);
    const auto during =
        std::count_if(stamps.begin(), stamps.end(), [&](double s) { return s < slept; });
    EXPECT_GE(during, 5) << "no frame was received while the callback slept";
    EXPECT_LE(during, 11) << "more frames waited for the callback than it may hold";
}

// Frames reach the image callback on Aravis's own stream thread. Stopping, disconnecting or
// destroying the camera from inside the callback ends the stream there (the thread does not
// wait for itself): no frame follows, and the camera captures again afterwards.
TEST_F(FakeGigE, StopDisconnectAndDestructionFromInsideTheCallback) {
    SwitchOn("sim,aravis");
    enum class Action { Stop, Disconnect, Destroy };
    struct Context {
        std::unique_ptr<Orlex::Camera> camera = std::make_unique<Orlex::Camera>();
        Action action = Action::Stop;
        std::mutex mutex;
        std::condition_variable cv;
        int calls = 0;
        Orlex::Error result;
    };
    const Orlex::ImageEventCallback callback = [](Orlex::Image*, const void* data) {
        auto& c = *static_cast<Context*>(const_cast<void*>(data));
        std::unique_lock lock(c.mutex);
        if (++c.calls > 1) {
            return;
        }
        lock.unlock();
        Orlex::Error e;
        switch (c.action) {
            case Action::Stop:
                e = c.camera->StopCapture();
                break;
            case Action::Disconnect:
                e = c.camera->Disconnect();
                break;
            case Action::Destroy:
                c.camera.reset();
                break;
        }
        lock.lock();
        c.result = e;
        c.cv.notify_all();
    };
    Orlex::BusManager natives;
    Orlex::VelGuid guid;
    ASSERT_EQ(natives.GetCameraFromSerialNumber(kSerial, &guid), Orlex::ErrorType::Ok);
    for (const Action action : {Action::Stop, Action::Disconnect, Action::Destroy}) {
        SCOPED_TRACE(static_cast<int>(action));
        Context c;
        c.action = action;
        ASSERT_EQ(c.camera->Connect(&guid), Orlex::ErrorType::Ok);
        ASSERT_EQ(c.camera->StartCapture(callback, &c), Orlex::ErrorType::Ok);
        {
            std::unique_lock lock(c.mutex);
            ASSERT_TRUE(
                c.cv.wait_for(lock, std::chrono::seconds(10), [&] { return c.calls >= 1; }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // about 20 frames
        {
            std::lock_guard lock(c.mutex);
            EXPECT_EQ(c.calls, 1) << "a frame came after the stream was ended from the callback";
            EXPECT_EQ(c.result, Orlex::ErrorType::Ok);
        }
        if (!c.camera) {
            c.camera = std::make_unique<Orlex::Camera>();
        }
        if (!c.camera->IsConnected()) {
            ASSERT_EQ(c.camera->Connect(&guid), Orlex::ErrorType::Ok);
        }
        ASSERT_EQ(c.camera->SetCallback(nullptr), Orlex::ErrorType::Ok);
        ASSERT_EQ(c.camera->StartCapture(), Orlex::ErrorType::Ok);
        Orlex::Image image;
        const Orlex::Error e = c.camera->RetrieveBuffer(&image);
        EXPECT_EQ(e, Orlex::ErrorType::Ok) << e.Trace();
        EXPECT_EQ(image.GetCols(), 512u);
        EXPECT_EQ(c.camera->StopCapture(), Orlex::ErrorType::Ok);
    }
}

// With user buffers each frame is copied into one as it arrives; the images get copies.
TEST_F(FakeGigE, UserBuffersGetEachFrameCopiedIn) {
    Connect();
    Fast();
    constexpr uint32_t kFrame = 512 * 512;
    std::vector<uint8_t> memory(4 * kFrame, 0);
    camera.SetUserBuffers(memory.data(), kFrame, 4);
    Configure(M::GrabMode::BufferFrames, 4, 5000);
    camera.StartCapture();
    M::ManagedImage image;
    uint32_t last = 0;
    for (int i = 0; i < 5; ++i) {
        camera.RetrieveBuffer(image);
        EXPECT_GT(image.blockId(), last);
        last = image.blockId();
        EXPECT_TRUE(image.data() < memory.data() || image.data() >= memory.data() + memory.size());
    }
    camera.StopCapture();
    EXPECT_NE(std::count(memory.begin(), memory.end(), 0), static_cast<long>(memory.size()))
        << "no frame went through the user's buffers";
    camera.SetUserBuffers(nullptr, 0, 0);
}

// A camera that loses a small share of its stream packets. The host asks for them again (the
// fake camera does not resend), the frames that stay incomplete are counted as corrupt and are
// not handed out; the whole ones are.
class LossyFakeGigE : public FakeGigE {
  protected:
    double Loss() const override { return 0.002; }
};

TEST_F(LossyFakeGigE, IncompleteFramesAreCountedAndWithheldAfterAResendRequest) {
    Connect();
    Fast();
    M::GigEConfig resend;
    resend.enablePacketResend(true);
    camera.SetGigEConfig(resend);
    Configure(M::GrabMode::BufferFrames, 40, 5000);
    camera.StartCapture();
    M::ManagedImage image;
    uint32_t last = 0;
    for (int i = 0; i < 30; ++i) {
        camera.RetrieveBuffer(image);
        EXPECT_EQ(image.receivedDataSize(), 512u * 512u);
        EXPECT_GT(image.blockId(), last);
        last = image.blockId();
    }
    const M::CameraStats stats = camera.GetStats();
    camera.StopCapture();
    EXPECT_GT(stats.numResendPacketsRequested(), 0u);
    EXPECT_GT(stats.imageCorrupt(), 0u);
}

// Without packet resend (a GigE camera object's default) the host asks for nothing again.
TEST_F(LossyFakeGigE, WithoutResendNothingIsAskedAgain) {
    Connect();
    Fast();
    ASSERT_FALSE(camera.GetGigEConfig().enablePacketResend());
    Configure(M::GrabMode::BufferFrames, 40, 5000);
    camera.StartCapture();
    M::ManagedImage image;
    for (int i = 0; i < 30; ++i) {
        camera.RetrieveBuffer(image);
    }
    const M::CameraStats stats = camera.GetStats();
    camera.StopCapture();
    EXPECT_EQ(stats.numResendPacketsRequested(), 0u);
    EXPECT_GT(stats.imageCorrupt(), 0u);
}

// A camera that loses most packets: no frame arrives whole; the wait ends with a time-out and
// the statistics count the broken frames.
class BrokenFakeGigE : public FakeGigE {
  protected:
    double Loss() const override { return 0.5; }
};

TEST_F(BrokenFakeGigE, NoWholeFrameTimesOutAndCountsCorruptFrames) {
    Connect();
    Fast();
    Configure(M::GrabMode::BufferFrames, 10, 1500);
    camera.StartCapture();
    M::ManagedImage image;
    const M::OrxException e = Throws([&] { camera.RetrieveBuffer(image); });
    EXPECT_EQ(e.Type(), M::ErrorType::Timeout) << e.what();
    const M::CameraStats stats = camera.GetStats();
    camera.StopCapture();
    EXPECT_GT(stats.imageCorrupt() + stats.imageXmitFailed(), 0u);
}

// orlex-grab finds the fake camera by serial number when Aravis is switched on, by option or by
// ORLEX_TRANSPORTS, and not otherwise.
TEST_F(FakeGigE, OrlexGrabCapturesFromTheFakeCamera) {
    const auto run = [](std::vector<std::string> args, const char* transports) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ORLEX_TRANSPORTS=", 17) != 0) {
                env.emplace_back(*e);
            }
        }
        if (transports != nullptr) {
            env.push_back(std::string("ORLEX_TRANSPORTS=") + transports);
        }
        args.insert(args.begin(), ORLEX_GRAB);
        std::vector<char*> argv, envp;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int r = posix_spawn(&pid, ORLEX_GRAB, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return r == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                              : -1;
    };
    const std::string serial = std::to_string(kSerial);
    EXPECT_EQ(run({"--transport", "sim,aravis", "--serial", serial, "--frames", "5"}, nullptr), 0);
    EXPECT_EQ(run({"--serial", serial, "--frames", "3"}, "aravis"), 0);
    EXPECT_EQ(run({"--serial", serial, "--frames", "3"}, nullptr), 1) << "found with Aravis off";
    EXPECT_EQ(run({"--transport", "usb9", "--frames", "1"}, nullptr), 1);
}

}  // namespace
