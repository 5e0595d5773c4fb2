// The camera objects of the wrapper over the device library and the simulated bus: the typical
// road, ownership and borrowing, the image callback bridge and its exception rule, the
// GetCameraInfo rule for KovalTool3, and native failures.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Orlex/Camera.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "bus/src/GuidConversion.h"
#include "camera/src/CameraAccess.h"

// Drives the managed camera wrapper against a simulated bus, with frames, faults and unplugging
// triggered by the test itself, so results do not depend on real hardware. The fixture plugs in
// one small camera and keeps its GUID in native form for the simulation calls and in managed form
// for the wrapper calls. Tests then compare what the wrapper reports with the state of the native
// camera beneath it and of the simulated device. The simulation state is global to the process, so
// it is reset around each fixture test. One test starts a copy of this program as a child process,
// because the rule it checks depends on the executable's path.
extern char** environ;

namespace {

namespace M = OrlexManaged;
using Orlex::Simulation::Operation;
using Orlex::Simulation::StreamPacing;

// The frame size is shared by the plugged camera and by ShowsFrame, so both must change together.
// One Raw8 frame is 24 * 10 = 240 bytes.
constexpr uint32_t kCols = 24;
constexpr uint32_t kRows = 10;

M::ManagedVelGuid ToManaged(const Orlex::VelGuid& g) {
    M::ManagedVelGuid m;
    M::detail::ConvertToManagedGuid(&g, &m);
    return m;
}

// Gives the native camera without passing ownership. It is null before the first Connect or
// SetCamera, and a pointer taken from an owning wrapper dangles once that wrapper replaces or
// destroys its camera.
Orlex::CameraBase* NativeOf(const M::ManagedCameraBase& camera) {
    return M::detail::CameraAccess::GetNativeCamera(camera);
}

// Shows the protected fields the behaviour is stated in.
class InspectableCamera : public M::ManagedCamera {
  public:
    // True while the wrapper owns its native camera; false both for an empty wrapper and for one
    // that borrows through SetCamera.
    bool isLocal() const { return m_isLocal; }
    bool hasExternalDelegate() const { return m_externalDelegate != nullptr; }
    M::ImageCallbackDelegate internalDelegate() const { return m_internalDelegate; }
};

// True when every pixel of `image` is the scene of frame `blockId`.
bool ShowsFrame(M::ManagedImage& image, uint32_t blockId) {
    // Rows are addressed through the stride, since a row may occupy more bytes than it has pixels.
    // The loops run over the image's own size, so a wrong size cannot cause a read outside it.
    const uint8_t* p = image.data();
    for (uint32_t r = 0; r < image.rows(); ++r) {
        for (uint32_t c = 0; c < image.cols(); ++c) {
            if (p[r * image.stride() + c] !=
                Orlex::Simulation::ScenePixel(Orlex::BayerTileFormat::RGGB, blockId, r, c)) {
                return false;
            }
        }
    }
    // Matching pixels are not enough: an image with no rows skips the loops entirely and is
    // refused here, as is one of another size.
    return image.rows() == kRows && image.cols() == kCols;
}

class ManagedCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cameras and faults outlive a single test within the process, so leftovers are removed
        // before the fixture's camera is plugged in. Otherwise a count of one camera, or a first
        // call that succeeds, could not be relied on.
        Orlex::Simulation::UnplugAll();
        Orlex::Simulation::ClearFaults();
        nativeGuid = Plug();
        guid = ToManaged(nativeGuid);
    }
    void TearDown() override {
        Orlex::Simulation::ClearFaults();
        Orlex::Simulation::UnplugAll();
    }

    static Orlex::VelGuid Plug(uint32_t serial = 0) {
        Orlex::Simulation::CameraSpec spec;
        spec.serialNumber = serial;
        spec.width = kCols;
        spec.height = kRows;
        // With manual pacing frames come from ProduceFrames, which lets the tests predict exact
        // block ids and delivery counts.
        spec.pacing = StreamPacing::Manual;
        spec.modelName = "Road Cam";
        return Orlex::Simulation::PlugCamera(spec);
    }

    // A fatal assertion leaves only this helper, not the calling test, so a shortfall is recorded
    // and the test carries on.
    static void Produce(const Orlex::VelGuid& g, uint32_t n) {
        ASSERT_EQ(Orlex::Simulation::ProduceFrames(g, n), n);
    }

    // Returns a copy of the caught exception so a test can inspect type, cause and text in one
    // expression. When nothing is thrown it records a failure and returns a default exception.
    // Exceptions of other types pass through to the test framework.
    template <typename F>
    static M::OrxException Thrown(F&& f) {
        try {
            f();
        } catch (const M::OrxException& e) {
            return e;
        }
        ADD_FAILURE() << "no OrxException";
        return M::OrxException();
    }

    Orlex::VelGuid nativeGuid;
    M::ManagedVelGuid guid;
};

TEST_F(ManagedCameraTest, TypicalRoad) {
    M::ManagedBusManager bus;
    ASSERT_EQ(bus.GetNumOfCameras(), 1u);
    M::ManagedCamera camera;
    EXPECT_FALSE(camera.IsConnected());
    camera.Connect(bus.GetCameraFromIndex(0));
    EXPECT_TRUE(camera.IsConnected());

    const M::CameraInfo info = camera.GetCameraInfo();
    // The third word of the GUID carries the serial number, which ties the wrapper's record to the
    // camera plugged in by the fixture.
    EXPECT_EQ(info.serialNumber(), nativeGuid.value[2]);
    EXPECT_EQ(info.modelName(), "Road Cam");
    EXPECT_EQ(info.vendorName(), "Orlex Imaging");
    EXPECT_EQ(info.sensorResolution(), "24x10");
    EXPECT_EQ(info.interfaceType(), M::InterfaceType::Usb3);
    EXPECT_TRUE(info.isColorCamera());
    EXPECT_EQ(info.bayerTileFormat(), M::BayerTileFormat::RGGB);

    M::OrxConfig config = camera.GetConfiguration();
    EXPECT_EQ(config.numBuffers(), 10u);
    EXPECT_EQ(config.grabMode(), M::GrabMode::DropFrames);
    // The three frames below are produced before any is retrieved. Buffering mode with 4 buffers
    // has room for all of them, so the loop can expect ids 1, 2 and 3 in order.
    config.grabMode(M::GrabMode::BufferFrames);
    config.numBuffers(4);
    config.grabTimeout(1000);
    camera.SetConfiguration(config);
    const M::OrxConfig back = camera.GetConfiguration();
    EXPECT_EQ(back.grabMode(), M::GrabMode::BufferFrames);
    EXPECT_EQ(back.numBuffers(), 4u);
    EXPECT_EQ(back.grabTimeout(), 1000);

    camera.StartCapture();
    Produce(nativeGuid, 3);
    M::ManagedImage image;
    for (uint32_t id = 1; id <= 3; ++id) {
        camera.RetrieveBuffer(image);
        EXPECT_EQ(image.blockId(), id);
        EXPECT_EQ(image.pixelFormat(), M::PixelFormat::PixelFormatRaw8);
        EXPECT_TRUE(ShowsFrame(image, id));
    }
    M::ManagedImage bgr;
    // The raw image still holds frame 3 here; the conversion writes to a separate image and keeps
    // the dimensions.
    image.Convert(M::PixelFormat::PixelFormatBgr, bgr);
    EXPECT_EQ(bgr.pixelFormat(), M::PixelFormat::PixelFormatBgr);
    EXPECT_EQ(bgr.rows(), kRows);
    EXPECT_EQ(bgr.cols(), kCols);
    camera.StopCapture();
    camera.Disconnect();
    EXPECT_FALSE(camera.IsConnected());
    camera.Dispose();
    image.Dispose();
    bus.Dispose();
}

TEST_F(ManagedCameraTest, AnEmptyObjectAnswersWithoutTheLibrary) {
    InspectableCamera camera;
    EXPECT_FALSE(camera.IsConnected());
    EXPECT_EQ(NativeOf(camera), nullptr);
    EXPECT_FALSE(camera.isLocal());
    M::ManagedImage image;
    EXPECT_EQ(Thrown([&] { camera.RetrieveBuffer(image); }).Type(), M::ErrorType::NotConnected);
    EXPECT_EQ(Thrown([&] { camera.StartCapture(); }).Type(), M::ErrorType::NotConnected);
    // Dispose must be repeatable, even on a wrapper that never had a native camera.
    camera.Dispose();
    camera.Dispose();
}

TEST_F(ManagedCameraTest, OutOfOrderCallsArriveAsOrxException) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    M::ManagedImage image;
    // A connected camera that is not capturing reports a different error from an unconnected one:
    // IsochNotStarted here, NotConnected after the Disconnect below.
    EXPECT_EQ(Thrown([&] { camera.RetrieveBuffer(image); }).Type(), M::ErrorType::IsochNotStarted);
    EXPECT_EQ(Thrown([&] { camera.StopCapture(); }).Type(), M::ErrorType::IsochNotStarted);
    camera.StartCapture();
    EXPECT_EQ(Thrown([&] { camera.StartCapture(); }).Type(), M::ErrorType::IsochAlreadyStarted);
    // Disconnecting while capture is running is allowed; no StopCapture is needed first.
    camera.Disconnect();
    EXPECT_EQ(Thrown([&] { camera.StartCapture(); }).Type(), M::ErrorType::NotConnected);
}

TEST_F(ManagedCameraTest, ConnectTwiceReplacesTheOwnedNativeCamera) {
    InspectableCamera camera;
    camera.Connect(guid);
    Orlex::CameraBase* first = NativeOf(camera);
    camera.StartCapture();
    ASSERT_TRUE(Orlex::Simulation::IsStreaming(nativeGuid));
    // The running capture belongs to the first native camera. The new one is connected but has not
    // started, so the device going idle is the evidence that the old camera was really destroyed.
    camera.Connect(guid);
    EXPECT_TRUE(camera.isLocal());
    EXPECT_NE(NativeOf(camera), nullptr);
    // The first native camera was destroyed, and its capture ended with it.
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(nativeGuid));
    EXPECT_TRUE(camera.IsConnected());
    (void)first;
}

TEST_F(ManagedCameraTest, ConnectAfterSetCameraLeavesTheBorrowedCameraIntact) {
    Orlex::Camera borrowed;
    ASSERT_EQ(borrowed.Connect(&nativeGuid), Orlex::ErrorType::Ok);
    {
        InspectableCamera camera;
        // Borrowing makes the wrapper forward to a camera that is already connected, so no Connect
        // call is needed before capturing.
        camera.SetCamera(&borrowed);
        EXPECT_FALSE(camera.isLocal());
        EXPECT_EQ(NativeOf(camera), &borrowed);
        EXPECT_TRUE(camera.IsConnected()) << "forwards to the borrowed camera";
        camera.StartCapture();
        Produce(nativeGuid, 1);
        M::ManagedImage image;
        camera.RetrieveBuffer(image);
        // The capture was started on the borrowed camera itself, so it has to be stopped here.
        // Otherwise the direct StartCapture at the end would answer that capture is already
        // running.
        camera.StopCapture();

        const Orlex::VelGuid other = Plug();
        // Connect on a borrowing wrapper creates an owned camera instead of reconnecting the
        // borrowed one. A second device is used so that the borrowed camera's connection to the
        // first can be checked independently.
        camera.Connect(ToManaged(other));
        EXPECT_TRUE(camera.isLocal());
        EXPECT_NE(NativeOf(camera), &borrowed);
        EXPECT_TRUE(borrowed.IsConnected());
        camera.Dispose();
    }
    // Neither the Connect nor the release touched the borrowed camera.
    EXPECT_TRUE(borrowed.IsConnected());
    // Being connected could hide a half-released camera, so a full capture and retrieve is run
    // directly on the native object.
    ASSERT_EQ(borrowed.StartCapture(), Orlex::ErrorType::Ok);
    Produce(nativeGuid, 1);
    Orlex::Image image;
    EXPECT_EQ(borrowed.RetrieveBuffer(&image), Orlex::ErrorType::Ok);
}

TEST_F(ManagedCameraTest, DisposeOfABorrowingObjectLeavesTheNativeCamera) {
    auto borrowed = std::make_unique<Orlex::Camera>();
    ASSERT_EQ(borrowed->Connect(&nativeGuid), Orlex::ErrorType::Ok);
    {
        M::ManagedCamera camera;
        camera.SetCamera(borrowed.get());
        camera.Dispose();
        camera.Dispose();
        // After Dispose a borrowing wrapper still holds the pointer: it neither destroys the
        // camera nor forgets it. The caller remains responsible for the camera's lifetime.
        EXPECT_EQ(NativeOf(camera), borrowed.get());
    }
    EXPECT_TRUE(borrowed->IsConnected());
}

TEST_F(ManagedCameraTest, AFailedConnectKeepsTheNewNativeCamera) {
    InspectableCamera camera;
    M::ManagedVelGuid nobody;
    nobody.value0 = 7;
    EXPECT_EQ(Thrown([&] { camera.Connect(nobody); }).Type(), M::ErrorType::NotFound);
    // The native camera is created before the connection is attempted and is kept when the attempt
    // fails. The wrapper is then owning but not connected, and another Connect may follow.
    EXPECT_NE(NativeOf(camera), nullptr);
    EXPECT_TRUE(camera.isLocal());
    EXPECT_FALSE(camera.IsConnected());

    // An injected failure of the native Connect keeps the same state and its own error.
    Orlex::Simulation::Fault fault;
    fault.operation = Operation::CameraConnect;
    // The fault is limited to the fixture's camera, and its description is what the managed
    // exception returns from what().
    fault.device = nativeGuid;
    fault.error =
        Orlex::Error(Orlex::ErrorType::FailedBusMasterConnection, "injected", "sim", 1, "today");
    Orlex::Simulation::InjectFault(fault);
    const M::OrxException e = Thrown([&] { camera.Connect(guid); });
    EXPECT_EQ(e.Type(), M::ErrorType::FailedBusMasterConnection);
    EXPECT_STREQ(e.what(), "injected");
    EXPECT_NE(NativeOf(camera), nullptr);
    EXPECT_FALSE(camera.IsConnected());
    // The injected fault was used up by the failed call, so the same Connect now succeeds without
    // clearing anything.
    camera.Connect(guid);
    EXPECT_TRUE(camera.IsConnected());
}

TEST_F(ManagedCameraTest, GigECameraRefusesOtherInterfaces) {
    M::ManagedGigECamera gige;
    // The fixture's camera is a USB3 one. The refusal comes after the native GigE camera has been
    // created, so the wrapper can be reused for the valid Connect below.
    EXPECT_EQ(Thrown([&] { gige.Connect(guid); }).Type(), M::ErrorType::InvalidParameter);
    EXPECT_NE(NativeOf(gige), nullptr);
    Orlex::Simulation::CameraSpec spec;
    spec.interfaceType = Orlex::InterfaceType::GigE;
    spec.width = 8;
    spec.height = 8;
    gige.Connect(ToManaged(Orlex::Simulation::PlugCamera(spec)));
    const M::CameraInfo info = gige.GetCameraInfo();
    EXPECT_EQ(info.interfaceType(), M::InterfaceType::GigE);
    // The address is optional, so its presence is asserted before it is dereferenced. Only its
    // leading byte is compared.
    ASSERT_TRUE(info.ipAddress().has_value());
    EXPECT_EQ(info.ipAddress()->GetAddressBytes()[0], 169);
}

TEST_F(ManagedCameraTest, CallbacksReceiveDistinctCopiesReleasedAfterwards) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    std::vector<std::shared_ptr<M::ManagedImage>> kept;
    std::vector<uint32_t> ids;
    std::vector<bool> contentRight;
    std::thread::id deliveryThread;
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        ids.push_back(image->blockId());
        // The pixels must be checked inside the callback, because the image is released as soon as
        // the callback returns.
        contentRight.push_back(ShowsFrame(*image, image->blockId()));
        deliveryThread = std::this_thread::get_id();
        // Keeping the shared pointers alive stops their addresses from being reused, which makes
        // the inequality checks below meaningful. It does not keep the image contents alive: the
        // wrapper releases those regardless of remaining references.
        kept.push_back(image);
    });
    Produce(nativeGuid, 3);
    // The callback writes to these locals from the delivery thread, so capture is ended before the
    // test thread reads them.
    camera.StopCapture();
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(contentRight, (std::vector<bool>{true, true, true}));
    EXPECT_NE(deliveryThread, std::this_thread::get_id());
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_NE(kept[1], kept[2]);
    for (const auto& image : kept) {
        EXPECT_THROW((void)image->rows(), std::logic_error) << "released after the callback";
    }
}

TEST_F(ManagedCameraTest, CallbackExceptionIsKeptAndRethrownByStopCapture) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    std::vector<std::shared_ptr<M::ManagedImage>> kept;
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        kept.push_back(image);
        if (image->blockId() == 2) {
            throw std::runtime_error("callback failed on frame 2");
        }
        if (image->blockId() == 3) {
            throw 42;  // a later exception, of any type, is dropped
        }
    });
    // The stream thread survives the exceptions and delivers every frame.
    Produce(nativeGuid, 4);
    // Four deliveries prove that neither the exception on frame 2 nor the one on frame 3 ended the
    // stream. Index 1 below is frame 2, the one whose callback threw first.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_THROW((void)kept[1]->rows(), std::logic_error) << "released although it threw";
    try {
        // StopCapture first stops the native capture and then rethrows the stored exception, with
        // its original type. Only the first one is kept, so the text is that of frame 2 and the
        // int from frame 3 never appears.
        camera.StopCapture();
        FAIL() << "StopCapture did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "callback failed on frame 2");
    }
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(nativeGuid)) << "capture stopped before it";
    // Rethrown once: the next stop is the library's own answer.
    EXPECT_EQ(Thrown([&] { camera.StopCapture(); }).Type(), M::ErrorType::IsochNotStarted);

    // Without StopCapture, Disconnect rethrows it.
    camera.StartCapture();
    // A callback can also be attached after a plain StartCapture, and its exception is stored in
    // the same way.
    camera.SetCallback([](std::shared_ptr<M::ManagedImage>) { throw std::logic_error("late"); });
    Produce(nativeGuid, 1);
    // The exception is raised after the disconnect has been carried out, so the camera is no
    // longer connected even though the call threw.
    EXPECT_THROW(camera.Disconnect(), std::logic_error);
    EXPECT_FALSE(camera.IsConnected());
}

TEST_F(ManagedCameraTest, NullCallbacks) {
    InspectableCamera camera;
    camera.Connect(guid);
    // StartCapture with an empty callback is StartCapture(): images are polled.
    camera.StartCapture(M::ImageEventCallback());
    EXPECT_FALSE(camera.hasExternalDelegate());
    Produce(nativeGuid, 1);
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    EXPECT_EQ(image.blockId(), 1u);

    int calls = 0;
    // Setting a callback during capture switches frames from polling to the callback, without a
    // restart.
    camera.SetCallback([&](std::shared_ptr<M::ManagedImage>) { ++calls; });
    EXPECT_TRUE(camera.hasExternalDelegate());
    EXPECT_NE(camera.internalDelegate(), nullptr);
    Produce(nativeGuid, 1);
    // The count is read straight after Produce, which relies on the frame having been delivered by
    // the time ProduceFrames returns.
    EXPECT_EQ(calls, 1);
    // SetCallback with an empty callback removes the library's callback, keeps the fields.
    camera.SetCallback(nullptr);
    EXPECT_TRUE(camera.hasExternalDelegate());
    EXPECT_NE(camera.internalDelegate(), nullptr);
    Produce(nativeGuid, 1);
    EXPECT_EQ(calls, 1);
    camera.RetrieveBuffer(image);
    // Frame 1 was polled, frame 2 went to the callback, and frame 3 arrived after its removal.
    // Getting id 3 shows that polling resumed and that frame 2 was not queued as well.
    EXPECT_EQ(image.blockId(), 3u);
}

TEST_F(ManagedCameraTest, AFailedBindingKeepsTheNewCallback) {
    InspectableCamera camera;
    camera.Connect(guid);
    // No error is given for this fault, so the native call fails with the general Failed type.
    Orlex::Simulation::InjectFault({Operation::CameraStartCapture, 1, nativeGuid});
    EXPECT_EQ(Thrown([&] { camera.StartCapture([](std::shared_ptr<M::ManagedImage>) {}); }).Type(),
              M::ErrorType::Failed);
    // The delegate is stored before the native start is attempted and is not rolled back when that
    // fails. The wrapper can therefore hold a callback while the device is idle.
    EXPECT_TRUE(camera.hasExternalDelegate());
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(nativeGuid));
    // The fault is spent, so a start without a callback works from this state.
    camera.StartCapture();
}

TEST_F(ManagedCameraTest, UnplugWakesABlockedRetrieveBuffer) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    camera.StartCapture();
    M::ErrorType type = M::ErrorType::Ok, cause = M::ErrorType::Ok;
    std::string trace;
    // RetrieveBuffer blocks when no frame is available, so it runs on its own thread. The
    // exception is caught inside that thread, because one escaping from it would terminate the
    // program.
    std::thread waiter([&] {
        M::ManagedImage image;
        try {
            camera.RetrieveBuffer(image);
        } catch (const M::OrxException& e) {
            type = e.Type();
            cause = e.CauseType();
            trace = e.NativeErrorTrace();
        }
    });
    Orlex::StreamCounters s;
    // Spins until the library reports a waiting call, so that the unplug hits a RetrieveBuffer
    // that is already blocked. The counters are filled by the left operand before callsWaiting is
    // read, and an error from the query also ends the loop.
    while (NativeOf(camera)->GetStreamCounters(&s) == Orlex::ErrorType::Ok && s.callsWaiting == 0) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(Orlex::Simulation::Unplug(nativeGuid));
    // Joining makes the results written by the waiter visible here without further locking.
    waiter.join();
    EXPECT_EQ(type, M::ErrorType::NotConnected);
    EXPECT_EQ(cause, M::ErrorType::NotConnected);
    EXPECT_NE(trace.find("unplugged"), std::string::npos) << trace;
    EXPECT_FALSE(camera.IsConnected());
    // Later calls on the lost device must carry the same cause, not just the call that was
    // interrupted.
    EXPECT_EQ(Thrown([&] { camera.GetCameraInfo(); }).CauseType(), M::ErrorType::NotConnected);
}

TEST_F(ManagedCameraTest, UserBuffersAndBufferEvents) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    // Room for two buffers of 240 bytes each, 480 in all. The memory belongs to the test, and the
    // library writes frames straight into it.
    std::vector<uint8_t> memory(2 * kRows * kCols);
    camera.SetUserBuffers(memory.data(), kRows * kCols, 2);
    // The size is signed, so a negative value reaches the check and is refused. The buffers set
    // just before stay in use, as the write into this memory below shows.
    EXPECT_EQ(Thrown([&] { camera.SetUserBuffers(memory.data(), -4, 2); }).Type(),
              M::ErrorType::InvalidParameter);
    camera.StartCapture();
    Produce(nativeGuid, 1);
    // Frame 1 lands in the first buffer, so byte 3 is row 0, column 3 of that frame.
    EXPECT_EQ(memory[3], Orlex::Simulation::ScenePixel(Orlex::BayerTileFormat::RGGB, 1, 0, 3));
    M::ManagedImage image;
    // Event number 1 is refused, while 0 is accepted. The refused call does not consume the frame,
    // so block id 1 is still there for the next wait.
    EXPECT_EQ(Thrown([&] { camera.WaitForBufferEvent(image, 1); }).Type(),
              M::ErrorType::InvalidParameter);
    camera.WaitForBufferEvent(image, 0);
    EXPECT_EQ(image.blockId(), 1u);
}

TEST_F(ManagedCameraTest, InjectedConfigurationFailures) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    M::OrxConfig config;
    config.numBuffers(3);
    Orlex::Simulation::InjectFault({Operation::CameraSetConfiguration, 1, nativeGuid});
    EXPECT_EQ(Thrown([&] { camera.SetConfiguration(config); }).Type(), M::ErrorType::Failed);
    // A failed set leaves the earlier configuration in force: still the default 10 buffers, not 3.
    EXPECT_EQ(camera.GetConfiguration().numBuffers(), 10u);
    Orlex::Simulation::InjectFault({Operation::CameraGetConfiguration, 1, nativeGuid});
    EXPECT_EQ(Thrown([&] { camera.GetConfiguration(); }).Type(), M::ErrorType::Failed);
    camera.SetConfiguration(config);
    EXPECT_EQ(camera.GetConfiguration().numBuffers(), 3u);
}

TEST(KovalTool3Rule, PathsThatIgnoreTheFailure) {
    struct Case {
        const char* path;
        bool ignores;
    };
    // The rule is a case-sensitive substring match on the path. The name may be the last component
    // or the start of a longer one, such as KovalTool3x, but different case or a separator inside
    // the name does not match.
    for (const Case& c : {Case{"/opt/KovalTool3/bin/tool", true}, Case{"/x/KovalTool3", true},
                          Case{"/x/KovalTool3x/y", true}, Case{"/x/kovaltool3/y", false},
                          Case{"/x/KovalTool/3", false}, Case{"", false}}) {
        EXPECT_EQ(M::detail::CameraAccess::IgnoresCameraInfoFailure(c.path), c.ignores) << c.path;
    }
    // A null path counts as no match instead of being read.
    EXPECT_FALSE(M::detail::CameraAccess::IgnoresCameraInfoFailure(nullptr));
}

// Resolves the running executable through the proc file system, so it works on Linux only.
std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST_F(ManagedCameraTest, GetCameraInfoFailureIsIgnoredOnlyInKovalTool3) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    Orlex::Simulation::InjectFault({Operation::CameraGetCameraInfo, 1, nativeGuid});
    // This branch is the one the child process takes. It returns before the spawning code, which
    // keeps the child from starting another child.
    if (SelfPath().find("KovalTool3") != std::string::npos) {
        // The failure is not reported; the record holds what the native call left: defaults.
        const M::CameraInfo info = camera.GetCameraInfo();
        EXPECT_EQ(info.serialNumber(), 0u);
        EXPECT_EQ(info.interfaceType(), M::InterfaceType::Unknown);
        return;
    }
    EXPECT_EQ(Thrown([&] { camera.GetCameraInfo(); }).Type(), M::ErrorType::Failed);

    // The same test, run from a copy of this program in a directory named KovalTool3.
    char base[] = "/tmp/orlex-camera-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::filesystem::path dir = std::filesystem::path(base) / "KovalTool3";
    std::filesystem::create_directory(dir);
    const std::filesystem::path copy = dir / "camera-tests";
    std::filesystem::copy_file(SelfPath(), copy);
    // The filter limits the child to this one test and must follow the test if it is renamed. The
    // child injects its own fault, since simulation state is not shared between processes.
    std::string filter =
        "--gtest_filter=ManagedCameraTest.GetCameraInfoFailureIsIgnoredOnlyInKovalTool3";
    std::string program = copy.string();
    // posix_spawn expects mutable strings and a null entry at the end. The two std::string objects
    // own the text and must outlive the call.
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // The child is waited for before the directory is removed, as its executable lives there.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::filesystem::remove_all(base);
    // The exit code has meaning only after a normal exit; a child killed by a signal is caught
    // here. The test program returns 0 when the selected test passed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

TEST_F(ManagedCameraTest, SetCameraOnAnOwningObjectDestroysTheOwnedCamera) {
    InspectableCamera camera;
    camera.Connect(guid);
    camera.StartCapture();
    Orlex::Camera borrowed;
    // The borrowed camera was never connected, so the wrapper must now report no connection
    // although the camera it owned was connected and streaming.
    camera.SetCamera(&borrowed);
    EXPECT_FALSE(camera.isLocal());
    EXPECT_EQ(NativeOf(camera), &borrowed);
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(nativeGuid)) << "the owned camera went";
    EXPECT_FALSE(camera.IsConnected());
}

TEST_F(ManagedCameraTest, SetCallbackWaitsForTheRunningCallback) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    std::atomic<bool> started{false}, release{false}, exited{false};
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage>) {
        started = true;
        while (!release) {
            std::this_thread::yield();
        }
        exited = true;
    });
    // Production runs on a separate thread because the callback holds up delivery until release is
    // set. Producing on the test thread could block before that line is reached.
    std::thread producer([&] { Produce(nativeGuid, 1); });
    // Waits until the callback is really running, so that SetCallback meets a delivery in
    // progress.
    while (!started) {
        std::this_thread::yield();
    }
    std::atomic<bool> exitedWhenUnbound{false};
    std::thread unbinder([&] {
        // Removing the callback must not return while an earlier invocation is still running, or a
        // caller could destroy state the callback uses. The exited flag is sampled immediately
        // afterwards to prove it, whether the unbinder gets going before or after release is set.
        camera.SetCallback(nullptr);
        exitedWhenUnbound = exited.load();
    });
    release = true;
    unbinder.join();
    producer.join();
    EXPECT_TRUE(exitedWhenUnbound.load());
}

}  // namespace

namespace {

TEST_F(ManagedCameraTest, StopFromAnotherThreadWakesRetrieveBuffer) {
    M::ManagedCamera camera;
    camera.Connect(guid);
    camera.StartCapture();
    M::ErrorType woken = M::ErrorType::Ok;
    std::thread waiter([&] {
        M::ManagedImage image;
        try {
            camera.RetrieveBuffer(image);
        } catch (const M::OrxException& e) {
            woken = e.Type();
        }
    });
    Orlex::StreamCounters s;
    // As in the unplug test, the stop is issued only once the other thread is known to be waiting.
    while (NativeOf(camera)->GetStreamCounters(&s) == Orlex::ErrorType::Ok && s.callsWaiting == 0) {
        std::this_thread::yield();
    }
    camera.StopCapture();
    waiter.join();
    // A stop wakes the waiter with IsochNotStarted, whereas an unplug gives NotConnected, so the
    // waiting thread can tell the two apart. The connection itself survives the stop.
    EXPECT_EQ(woken, M::ErrorType::IsochNotStarted);
    EXPECT_TRUE(camera.IsConnected());
}

}  // namespace
