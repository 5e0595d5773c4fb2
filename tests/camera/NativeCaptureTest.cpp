// Acquisition through the device library's camera over the simulated bus: the state machine,
// both grab modes with exact drop counts, the time-out modes, and waking blocked calls.
// The stream is driven frame by frame (Manual pacing), so every count is exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/Camera.h>
#include <Orlex/GigECamera.h>
#include <Orlex/Image.h>
#include <Orlex/Simulation.h>

namespace {

using namespace Orlex;
using Simulation::Operation;
using Simulation::StreamPacing;

// The two sizes differ, so a mix-up of rows and columns shows in the dimension checks. A full Raw8
// frame is kRows * kCols = 512 bytes, the figure the buffer-size tests work with.
constexpr uint32_t kCols = 32;
constexpr uint32_t kRows = 16;

// Gives a test one freshly plugged simulated camera, known by guid, and a Camera object that is
// not yet connected. Connecting, configuring and starting are left to the test. Plugging and
// faults go through free functions of Simulation and not through an object of the fixture, which
// is why set-up and tear-down both clear them.
class NativeCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Leftover devices go first: ConnectRefusesUnknownAndNonCameraDevices connects with a null
        // guid and expects to get the camera plugged below.
        Simulation::UnplugAll();
        Simulation::ClearFaults();
        Simulation::CameraSpec spec;
        spec.width = kCols;
        spec.height = kRows;
        // With Manual pacing no frame exists until the test calls ProduceFrames, so frame and drop
        // counts do not depend on timing.
        spec.pacing = StreamPacing::Manual;
        guid = Simulation::PlugCamera(spec);
    }
    // GoogleTest runs this before it destroys the fixture's members, so camera may still be
    // connected or capturing when its device goes away.
    void TearDown() override {
        Simulation::ClearFaults();
        Simulation::UnplugAll();
    }

    // Needs a connected camera. Fields not set here keep the defaults of OrxConfig. A failed
    // ASSERT_EQ leaves only this helper, and the calling test goes on.
    void Configure(GrabMode mode, uint32_t buffers, int32_t timeout) {
        OrxConfig c;
        c.grabMode = mode;
        c.numBuffers = buffers;
        c.grabTimeout = timeout;
        ASSERT_EQ(camera.SetConfiguration(&c), ErrorType::Ok);
    }

    // Block ids of every frame retrievable now (grab time-out None).
    std::vector<uint32_t> Drain() {
        // Starts from the camera's current configuration, so that only the time-out differs when
        // it is set again. That matters during capture, when a different buffer count is refused
        // with IsochAlreadyStarted.
        OrxConfig c;
        EXPECT_EQ(camera.GetConfiguration(&c), ErrorType::Ok);
        const int32_t saved = c.grabTimeout;
        c.grabTimeout = 0;
        EXPECT_EQ(camera.SetConfiguration(&c), ErrorType::Ok);
        std::vector<uint32_t> ids;
        Image image;
        // With a time-out of 0 an empty queue answers Timeout at once and ends the loop, as does
        // any other error. The one Image is reused, so only the block ids outlive a pass.
        while (camera.RetrieveBuffer(&image) == ErrorType::Ok) {
            ids.push_back(image.GetBlockId());
        }
        c.grabTimeout = saved;
        EXPECT_EQ(camera.SetConfiguration(&c), ErrorType::Ok);
        return ids;
    }

    // Spins until `n` retrieve calls block inside the camera.
    static void AwaitWaiters(CameraBase& c, uint32_t n) {
        StreamCounters s;
        // The loop also ends when GetStreamCounters fails, so a lost connection cannot make it
        // spin forever. The caller must have started its retrieving threads, or arrange for them
        // to start, before it waits here.
        while (c.GetStreamCounters(&s) == ErrorType::Ok && s.callsWaiting < n) {
            std::this_thread::yield();
        }
    }

    StreamCounters Counters() {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, so GoogleTest allows
        // it only in functions returning void. Drain uses EXPECT for the same reason.
        StreamCounters s;
        EXPECT_EQ(camera.GetStreamCounters(&s), ErrorType::Ok);
        return s;
    }

    VelGuid guid;
    Camera camera;
};

// Walks the camera through its states, unconnected, connected, capturing and back again, and tries
// in each the calls that do not belong there.
TEST_F(NativeCapture, OutOfOrderCallsAreRefusedWithTheMatchingType) {
    Image image;
    EXPECT_EQ(camera.StartCapture(), ErrorType::NotConnected);
    EXPECT_EQ(camera.RetrieveBuffer(&image), ErrorType::NotConnected);
    EXPECT_EQ(camera.StopCapture(), ErrorType::NotConnected);
    EXPECT_FALSE(camera.IsConnected());
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    EXPECT_TRUE(camera.IsConnected());
    Error e = camera.RetrieveBuffer(&image);
    EXPECT_EQ(e, ErrorType::IsochNotStarted);
    // The description must name the call that has to come first, not just the error type.
    EXPECT_NE(std::string(e.GetDescription()).find("StartCapture"), std::string::npos)
        << e.GetDescription();
    EXPECT_EQ(camera.StopCapture(), ErrorType::IsochNotStarted);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    EXPECT_EQ(camera.StartCapture(), ErrorType::IsochAlreadyStarted);
    // The refusal comes from the running capture and not from the null pointer:
    // ConcurrentControlRetrieveAndCallbacks makes the same call and gets Ok while capture is
    // stopped.
    EXPECT_EQ(camera.SetUserBuffers(nullptr, 0, 0), ErrorType::IsochAlreadyStarted);
    EXPECT_EQ(camera.StopCapture(), ErrorType::Ok);
    EXPECT_EQ(camera.StopCapture(), ErrorType::IsochNotStarted);
    EXPECT_EQ(camera.Disconnect(), ErrorType::Ok);
    EXPECT_FALSE(camera.IsConnected());
    // Disconnect may be repeated and still answers Ok, unlike StopCapture, whose second call above
    // is refused.
    EXPECT_EQ(camera.Disconnect(), ErrorType::Ok);
}

TEST_F(NativeCapture, FramesCarryTheSceneBlockIdAndTimeStamp) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    // Four buffers in BufferFrames mode keep all three frames until they are read. DropFrames
    // would leave only frame 3.
    Configure(GrabMode::BufferFrames, 4, -1);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(guid, 3), 3u);
    Image image;
    TimeStamp previous;
    // Block ids start at 1 with the first frame after StartCapture, and BufferFrames hands the
    // frames out oldest first.
    for (uint32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(camera.RetrieveBuffer(&image), ErrorType::Ok);
        EXPECT_EQ(image.GetBlockId(), id);
        EXPECT_EQ(image.GetRows(), kRows);
        EXPECT_EQ(image.GetCols(), kCols);
        EXPECT_EQ(image.GetPixelFormat(), PixelFormat::PixelFormatRaw8);
        EXPECT_EQ(image.GetBayerTileFormat(), BayerTileFormat::RGGB);
        EXPECT_EQ(image.GetReceivedDataSize(), kRows * kCols);
        const uint8_t* p = image.GetData();
        for (uint32_t r = 0; r < kRows; ++r) {
            for (uint32_t c = 0; c < kCols; ++c) {
                // Rows are addressed through the stride, which need not equal the number of
                // columns. ASSERT stops at the first wrong pixel instead of reporting up to 512 of
                // them per frame.
                ASSERT_EQ(p[r * image.GetStride() + c],
                          Simulation::ScenePixel(BayerTileFormat::RGGB, id, r, c))
                    << "frame " << id << " at " << r << "," << c;
            }
        }
        const TimeStamp ts = image.GetTimeStamp();
        EXPECT_GT(ts.seconds, 1700000000);
        EXPECT_LT(ts.microSeconds, 1000000u);
        // The cycle fields follow the IEEE 1394 cycle timer: seconds modulo 128, 8000 cycles of
        // 125 us in a second, and 3072 offsets in a cycle. For example, 500000 us gives cycle
        // 4000. They must agree with the plain seconds and microseconds of the same stamp.
        EXPECT_EQ(ts.cycleSeconds, ts.seconds % 128);
        EXPECT_EQ(ts.cycleCount, ts.microSeconds / 125);
        EXPECT_LT(ts.cycleOffset, 3072u);
        if (id > 1) {
            // Works across a change of second, and the casts keep the difference signed. From 10 s
            // 990000 us to 11 s 23333 us it is 1000000 + (23333 - 990000) = 33333.
            const int64_t us = (ts.seconds - previous.seconds) * 1000000 +
                               (int64_t(ts.microSeconds) - int64_t(previous.microSeconds));
            // The integer division gives 33333, while the true period is 33333.33 us, so a stamp
            // rounded to whole microseconds may be off by one.
            EXPECT_NEAR(us, 1000000 / 30, 1) << "frames 1/30 s apart";
        }
        previous = ts;
    }
    // Consecutive frames differ.
    EXPECT_NE(Simulation::ScenePixel(BayerTileFormat::RGGB, 1, 0, 0),
              Simulation::ScenePixel(BayerTileFormat::RGGB, 2, 0, 0));
}

TEST_F(NativeCapture, MonoCameraGivesMono8) {
    Simulation::CameraSpec spec;
    spec.width = 8;
    spec.height = 4;
    spec.isColor = false;
    spec.pacing = StreamPacing::Manual;
    // The fixture's colour camera stays plugged in as well, so the connection below has to name
    // this one by its guid.
    const VelGuid mono = Simulation::PlugCamera(spec);
    ASSERT_EQ(camera.Connect(&mono), ErrorType::Ok);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(mono, 1), 1u);
    Image image;
    // No configuration is set, so the default infinite time-out applies. The call does not block,
    // because the frame has already been produced.
    ASSERT_EQ(camera.RetrieveBuffer(&image), ErrorType::Ok);
    EXPECT_EQ(image.GetPixelFormat(), PixelFormat::PixelFormatMono8);
    EXPECT_EQ(image.GetBayerTileFormat(), BayerTileFormat::None);
    // Pixel 5 lies in row 0, so its index is its column whatever the stride is.
    EXPECT_EQ(image.GetData()[5], Simulation::ScenePixel(BayerTileFormat::None, 1, 0, 5));
}

// One row of the table for ExactDropCounts. The field retrieved lists the block ids in the order
// they must come out, and dropped counts the lost frames. In each row the two add up to frames: 5
// frames with {1, 2, 3} retrieved leave 2 dropped.
struct DropCase {
    GrabMode mode;
    uint32_t buffers;
    uint32_t frames;
    std::vector<uint32_t> retrieved;
    uint64_t dropped;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter in its
// messages, as "DropFrames, 3 buffers, 5 frames". Without it the struct would be shown as raw
// bytes.
void PrintTo(const DropCase& c, std::ostream* os) {
    *os << (c.mode == GrabMode::DropFrames ? "DropFrames" : "BufferFrames") << ", " << c.buffers
        << " buffers, " << c.frames << " frames";
}

// Builds the test name suffix, for example "DropFrames_3Buffers_5Frames". GoogleTest accepts only
// letters, digits and underscores here and requires unique names, so two rows with the same mode,
// buffers and frames would clash.
std::string CaseName(const ::testing::TestParamInfo<DropCase>& info) {
    const DropCase& c = info.param;
    return std::string(c.mode == GrabMode::DropFrames ? "DropFrames" : "BufferFrames") + "_" +
           std::to_string(c.buffers) + "Buffers_" + std::to_string(c.frames) + "Frames";
}

// TEST_P needs a fixture that also offers GetParam, hence the second base. Set-up, helpers and
// camera come from NativeCapture.
class GrabModes : public NativeCapture, public ::testing::WithParamInterface<DropCase> {};

TEST_P(GrabModes, ExactDropCounts) {
    const DropCase& c = GetParam();
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    Configure(c.mode, c.buffers, -1);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    // All frames are produced before the first retrieval, so no buffer is freed in between. The
    // return value counts the lost frames too: with 3 buffers and 5 frames it is 5.
    ASSERT_EQ(Simulation::ProduceFrames(guid, c.frames), c.frames);
    EXPECT_EQ(Drain(), c.retrieved);
    StreamCounters s = Counters();
    EXPECT_EQ(s.framesProduced, c.frames);
    EXPECT_EQ(s.framesDropped, c.dropped);
    EXPECT_EQ(s.framesDelivered, c.retrieved.size());
    // Lost frames use up block ids as well. In the row with 3 buffers and 5 buffered frames, 3 are
    // delivered but the last id is 5.
    EXPECT_EQ(s.lastBlockId, c.frames);
}

// In DropFrames mode the number of buffers does not change the outcome: with 3 buffers and 5
// frames only frame 5 is left, and 1 to 4 count as dropped. In BufferFrames mode the same numbers
// keep 1, 2 and 3, and lose 4 and 5.
INSTANTIATE_TEST_SUITE_P(
    Table, GrabModes,
    ::testing::Values(
        // DropFrames: the newest frame; every one it replaced counts.
        DropCase{GrabMode::DropFrames, 3, 5, {5}, 4}, DropCase{GrabMode::DropFrames, 1, 4, {4}, 3},
        DropCase{GrabMode::DropFrames, 10, 1, {1}, 0},
        // BufferFrames: oldest first; frames beyond the buffers are lost.
        DropCase{GrabMode::BufferFrames, 3, 5, {1, 2, 3}, 2},
        DropCase{GrabMode::BufferFrames, 10, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0},
        DropCase{GrabMode::BufferFrames, 1, 3, {1}, 2}),
    CaseName);

// Two buffers take frames 1 and 2, and frame 3 finds none free. Draining frees both, so 4 and 5
// fit. The gap in the ids is the only trace of the lost frame besides the counter, which stays at
// 1.
TEST_F(NativeCapture, BufferFramesResumesAfterBuffersFreeUp) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    Configure(GrabMode::BufferFrames, 2, -1);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(guid, 3), 3u);  // 3 is lost
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(Simulation::ProduceFrames(guid, 2), 2u);
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(Counters().framesDropped, 1u);
}

TEST_F(NativeCapture, TimeOutModes) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    Image image;
    // None: answers at once.
    Configure(GrabMode::BufferFrames, 2, 0);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    Error e = camera.RetrieveBuffer(&image);
    EXPECT_EQ(e, ErrorType::Timeout);
    // The description names the time-out in force, so None can be told from a time-out that ran
    // down.
    EXPECT_NE(std::string(e.GetDescription()).find("None"), std::string::npos);
    // A time-out in milliseconds, changed during capture.
    Configure(GrabMode::Unspecified, 0, 20);
    // A configuration with GrabMode::Unspecified and 0 buffers is accepted while capture runs, so
    // the time-out can change without a restart. ConfigurationDefaultsAndRefusals shows that
    // asking for another buffer count is refused.
    e = camera.RetrieveBuffer(&image);
    EXPECT_EQ(e, ErrorType::Timeout);
    EXPECT_NE(std::string(e.GetDescription()).find("20 ms"), std::string::npos);
    // Infinite: waits until a frame comes.
    Configure(GrabMode::Unspecified, 0, -1);
    // The frame has to come from a second thread, because this one is about to block in
    // RetrieveBuffer with no time-out to release it.
    std::thread producer([&] {
        // Produces only once the consumer waits, so that the wait itself is exercised.
        AwaitWaiters(camera, 1);
        Simulation::ProduceFrames(guid, 1);
    });
    EXPECT_EQ(camera.RetrieveBuffer(&image), ErrorType::Ok);
    producer.join();
    // The two retrievals that timed out used up no block id, so the first frame produced is still
    // 1.
    EXPECT_EQ(image.GetBlockId(), 1u);
}

TEST_F(NativeCapture, ConfigurationDefaultsAndRefusals) {
    OrxConfig c;
    EXPECT_EQ(camera.GetConfiguration(&c), ErrorType::NotConnected);
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    // Read before anything is set, so these are the values a newly connected camera starts with.
    ASSERT_EQ(camera.GetConfiguration(&c), ErrorType::Ok);
    EXPECT_EQ(c.numBuffers, 10u);
    EXPECT_EQ(c.grabMode, GrabMode::DropFrames);
    EXPECT_EQ(c.grabTimeout, -1);
    EXPECT_EQ(c.isochBusSpeed, BusSpeed::S5000);

    OrxConfig bad;
    // The negative time-out used elsewhere is -1, which waits forever. Another negative value is
    // refused, and the description quotes it.
    bad.grabTimeout = -3;
    Error e = camera.SetConfiguration(&bad);
    EXPECT_EQ(e, ErrorType::InvalidParameter);
    EXPECT_NE(std::string(e.GetDescription()).find("-3"), std::string::npos);
    // Back to the defaults, so that the grab mode alone can cause the next refusal and not the -3
    // left from above.
    bad = OrxConfig();
    bad.grabMode = static_cast<GrabMode>(7);
    EXPECT_EQ(camera.SetConfiguration(&bad), ErrorType::InvalidParameter);
    EXPECT_EQ(camera.SetConfiguration(nullptr), ErrorType::InvalidParameter);

    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    OrxConfig more;
    // Capture is running with 10 buffers, so this asks for a change that would need a restart.
    more.numBuffers = 3;
    EXPECT_EQ(camera.SetConfiguration(&more), ErrorType::IsochAlreadyStarted);
    ASSERT_EQ(camera.GetConfiguration(&c), ErrorType::Ok);
    EXPECT_EQ(c.numBuffers, 10u) << "a refused configuration changes nothing";
}

// The waiter uses the default infinite time-out, so only the stop can end its call.
TEST_F(NativeCapture, StopFromAnotherThreadWakesABlockedRetrieve) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    // Stays at -100 until the waiter stores the type of its answer.
    std::atomic<int> result{-100};
    std::thread waiter([&] {
        Image image;
        result = static_cast<int>(camera.RetrieveBuffer(&image).GetType());
    });
    // Without this wait the stop could come first. The retrieval would then find no capture and
    // answer IsochNotStarted without ever having blocked, and the test would pass without trying
    // the wake-up.
    AwaitWaiters(camera, 1);
    ASSERT_EQ(camera.StopCapture(), ErrorType::Ok);
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(ErrorType::IsochNotStarted));
}

TEST_F(NativeCapture, UnplugWakesABlockedRetrieveAndEveryLaterCallFails) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    // Written by the waiter without a lock. That is sound because it is read only after join,
    // which orders the write before the read.
    Error blocked;
    std::thread waiter([&] {
        Image image;
        blocked = camera.RetrieveBuffer(&image);
    });
    AwaitWaiters(camera, 1);
    ASSERT_TRUE(Simulation::Unplug(guid));
    waiter.join();
    EXPECT_EQ(blocked, ErrorType::NotConnected);
    // The type alone would not tell an unplugged device from a camera that was never connected, so
    // the trace has to say which it was.
    EXPECT_NE(blocked.Trace().find("unplugged"), std::string::npos) << blocked.Trace();

    Image image;
    CameraInfo info;
    // The braced list makes the four calls in order, before the loop body first runs. Each must
    // report the unplugging as its cause, although the connection was already known to be lost.
    for (Error e : {camera.RetrieveBuffer(&image), camera.StopCapture(), camera.StartCapture(),
                    camera.GetCameraInfo(&info)}) {
        EXPECT_EQ(e, ErrorType::NotConnected);
        EXPECT_EQ(e.GetCause(), ErrorType::NotConnected);
        EXPECT_NE(e.Trace().find("unplugged"), std::string::npos) << e.Trace();
    }
    EXPECT_FALSE(camera.IsConnected());
    // Disconnect answers Ok even though the device is gone, and leaves the object plainly
    // unconnected.
    EXPECT_EQ(camera.Disconnect(), ErrorType::Ok);
    EXPECT_EQ(camera.RetrieveBuffer(&image), ErrorType::NotConnected);
}

TEST_F(NativeCapture, UnplugWhileIdleIsNoticed) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    ASSERT_TRUE(Simulation::Unplug(guid));
    // No stream is running that could end and report the loss, so IsConnected has to notice it by
    // itself.
    EXPECT_FALSE(camera.IsConnected());
    Error e = camera.StartCapture();
    EXPECT_EQ(e, ErrorType::NotConnected);
    EXPECT_NE(e.Trace().find("unplugged"), std::string::npos);
}

TEST_F(NativeCapture, DestructionWakesABlockedRetrieve) {
    auto owned = std::make_unique<Camera>();
    ASSERT_EQ(owned->Connect(&guid), ErrorType::Ok);
    ASSERT_EQ(owned->StartCapture(), ErrorType::Ok);
    Error blocked;
    // The waiter goes through a plain pointer, since reading the unique_ptr while reset changes it
    // would be a race.
    CameraBase* raw = owned.get();
    std::thread waiter([&] {
        Image image;
        blocked = raw->RetrieveBuffer(&image);
    });
    // The retrieval must already be blocked inside the camera. If it began only after reset, it
    // would be a call on a destroyed object.
    AwaitWaiters(*owned, 1);
    owned.reset();
    waiter.join();
    EXPECT_EQ(blocked, ErrorType::NotConnected);
    EXPECT_FALSE(Simulation::IsStreaming(guid));
}

TEST_F(NativeCapture, UserBuffersReceiveTheFrames) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    // No buffer count is asked for here; the three buffers handed over below decide how many
    // frames can wait.
    Configure(GrabMode::BufferFrames, 0, -1);
    std::vector<uint8_t> memory(3 * kRows * kCols, 0xee);
    // 511 bytes is one short of a frame, yet the call succeeds: the size is compared with the
    // frame only in StartCapture, which then names the 512 bytes it needs.
    EXPECT_EQ(camera.SetUserBuffers(memory.data(), kRows * kCols - 1, 3), ErrorType::Ok);
    Error e = camera.StartCapture();
    EXPECT_EQ(e, ErrorType::BufferTooSmall);
    EXPECT_NE(std::string(e.GetDescription()).find(std::to_string(kRows * kCols)),
              std::string::npos);
    // These two are wrong whatever the frame size, so SetUserBuffers refuses them itself.
    EXPECT_EQ(camera.SetUserBuffers(nullptr, 4, 3), ErrorType::InvalidParameter);
    EXPECT_EQ(camera.SetUserBuffers(memory.data(), -1, 3), ErrorType::InvalidParameter);
    // Replaces the short buffers accepted earlier. The failed start left the camera stopped, so
    // this is still allowed.
    ASSERT_EQ(camera.SetUserBuffers(memory.data(), kRows * kCols, 3), ErrorType::Ok);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(guid, 4), 4u);  // three user buffers: frame 4 is lost
    for (uint32_t b = 0; b < 3; ++b) {
        // Looks into the application's memory before anything is retrieved, so the frames must
        // have been received there directly. Buffer b holds frame b + 1: for b = 2 the byte at 2 *
        // 512 + 1 = 1025 is pixel (0, 1) of frame 3.
        EXPECT_EQ(memory[b * kRows * kCols + 1],
                  Simulation::ScenePixel(BayerTileFormat::RGGB, b + 1, 0, 1));
    }
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Counters().framesDropped, 1u);
    ASSERT_EQ(camera.StopCapture(), ErrorType::Ok);
}

// An image that runs a hook when RetrieveBuffer starts filling it, just before the copy.
class HookedImage : public Image {
  public:
    // Runs on the thread that called RetrieveBuffer. Left empty, the class behaves like a plain
    // Image.
    std::function<void()> onFill;
    Error SetDimensions(unsigned int rows, unsigned int cols, unsigned int stride,
                        PixelFormat pixelFormat, BayerTileFormat bayerFormat) override {
        // The hook relies on RetrieveBuffer calling this virtual method before it copies the
        // pixels. If that changed, the tests that wait for filling, which have no time limit
        // there, would hang.
        if (onFill) {
            onFill();
        }
        return Image::SetDimensions(rows, cols, stride, pixelFormat, bayerFormat);
    }
};

// Once StopCapture or Disconnect has returned the application may reuse its buffers, so a
// retrieval still copying out of them must have finished by then.
TEST_F(NativeCapture, StopWaitsForARetrievalCopyingOutOfUserBuffers) {
    // Both ways of ending capture give the same guarantee. Each round ends disconnected, so the
    // next can connect anew with its own memory.
    for (const bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "Disconnect" : "StopCapture");
        ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
        std::vector<uint8_t> memory(2 * kRows * kCols);
        ASSERT_EQ(camera.SetUserBuffers(memory.data(), kRows * kCols, 2), ErrorType::Ok);
        ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
        ASSERT_EQ(Simulation::ProduceFrames(guid, 1), 1u);

        // Guards filling and stopped. The retriever sets filling in the hook, and the test thread
        // sets stopped once the stop has returned.
        std::mutex m;
        std::condition_variable cv;
        bool filling = false;
        bool stopped = false;
        HookedImage image;
        // The copy is held until the stop has returned, or for a bounded while when the stop
        // rightly waits for the copy.
        image.onFill = [&] {
            std::unique_lock lock(m);
            filling = true;
            cv.notify_all();
            // The wait gives up the mutex, so the test thread can see filling. A stop that waits
            // for the copy cannot return while the hook holds it, so stopped stays false and the
            // 300 ms end the standstill. A stop that did not wait would return early, and the copy
            // would then read the refilled memory.
            cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return stopped; });
        };
        Error retrieved;
        std::thread retriever([&] { retrieved = camera.RetrieveBuffer(&image); });
        {
            // The stop must not begin before the retrieval has reached its copy, or there would be
            // nothing for it to wait for.
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return filling; });
        }
        ASSERT_EQ(disconnect ? camera.Disconnect() : camera.StopCapture(), ErrorType::Ok);
        // The application reuses its buffers.
        std::fill(memory.begin(), memory.end(), uint8_t{0xee});
        {
            std::lock_guard lock(m);
            stopped = true;
            cv.notify_all();
        }
        retriever.join();
        // The retrieval had its frame before the stop came, so it still succeeds.
        ASSERT_EQ(retrieved, ErrorType::Ok);
        // Must be the pixel of frame 1, not the 0xee written over the buffers after the stop.
        EXPECT_EQ(image.GetData()[1], Simulation::ScenePixel(BayerTileFormat::RGGB, 1, 0, 1));
        ASSERT_EQ(camera.Disconnect(), ErrorType::Ok);
    }
}

// The system reuses the identifier of a thread that has ended. An application thread that gets
// the one of the camera's ended stream thread is not taken for it: its control call waits for
// the one in progress instead of being refused as a call from the image callback.
TEST_F(NativeCapture, ALaterThreadIsNotTakenForTheEndedStreamThread) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    std::thread::id streamThread;
    auto record = [](Image*, const void* data) {
        *static_cast<std::thread::id*>(const_cast<void*>(data)) = std::this_thread::get_id();
    };
    // The callback runs on the stream thread, so the first frame makes it store that thread's
    // identifier in streamThread.
    ASSERT_EQ(camera.StartCapture(record, &streamThread), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(guid, 1), 1u);
    // With the callback gone, the second frame is kept for RetrieveBuffer. The retriever needs it
    // to reach its copy.
    ASSERT_EQ(camera.SetCallback(nullptr), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(guid, 1), 1u);

    // Guards filling, answered and finish, and its condition variable serves the hook, the new
    // threads and the test thread alike. Hence notify_all throughout: notify_one might wake a
    // thread whose condition is not met.
    std::mutex m;
    std::condition_variable cv;
    bool filling = false;
    bool answered = false;
    HookedImage image;
    // The retrieval's copy keeps StopCapture in progress until the later call has answered, or
    // for a bounded while when that call rightly waits for the stop.
    image.onFill = [&] {
        std::unique_lock lock(m);
        filling = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return answered; });
    };
    std::thread retriever([&] { EXPECT_EQ(camera.RetrieveBuffer(&image), ErrorType::Ok); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return filling; });
    }
    // Ends the stream thread, then waits for the copy.
    std::thread stopper([&] { EXPECT_EQ(camera.StopCapture(), ErrorType::Ok); });

    // New threads until one gets the ended stream thread's identifier; the others wait, so that
    // none of them frees an identifier meanwhile.
    bool reused = false;
    // Set once at the end to release the threads that are kept alive below.
    bool finish = false;
    Error later;
    std::vector<std::thread> threads;
    for (int i = 0; i < 64 && !reused; ++i) {
        // Each thread reports whether it matched before the next is started, so the loop stops at
        // the first match and starts at most 64 threads.
        std::promise<bool> matched;
        std::future<bool> result = matched.get_future();
        // A promise can only be moved, and this one must be owned by the thread because the local
        // goes out of scope with the loop pass. The lambda is mutable because set_value changes
        // the promise.
        threads.emplace_back([&, matched = std::move(matched)]() mutable {
            const bool same = std::this_thread::get_id() == streamThread;
            // Reported before Disconnect, which may have to wait for the stop in progress. The
            // test thread should not be held up by that.
            matched.set_value(same);
            if (same) {
                later = camera.Disconnect();
            }
            // Taken only after Disconnect has returned. The hook needs the same mutex to finish
            // the copy that the stop, and so the Disconnect, is waiting for.
            std::unique_lock lock(m);
            answered = answered || same;
            cv.notify_all();
            cv.wait(lock, [&] { return finish; });
        });
        reused = result.get();
    }
    {
        // The later call answers by itself, once the stop it waits for is done.
        std::unique_lock lock(m);
        // With a match this waits until Disconnect has answered. Without one nothing will set
        // answered, so it goes straight on and the line below lets the hook end before its 300 ms
        // are over.
        cv.wait(lock, [&] { return answered || !reused; });
        answered = true;
        finish = true;
        cv.notify_all();
    }
    for (auto& t : threads) {
        t.join();
    }
    stopper.join();
    retriever.join();
    if (!reused) {
        // Skips only after all threads are joined: GTEST_SKIP returns from the test, and
        // destroying a thread that is still joinable ends the program.
        GTEST_SKIP() << "the system gave no later thread the stream thread's identifier";
    }
    EXPECT_EQ(later, ErrorType::Ok) << later.Trace();
    EXPECT_FALSE(camera.IsConnected());
}

// What the callback Record and its test share through the context pointer. The test fills in
// camera and stopAt before the frames are produced, and reads the results after ProduceFrames has
// returned.
struct CallbackLog {
    std::vector<uint32_t> ids;
    std::vector<const unsigned char*> data;
    CameraBase* camera = nullptr;
    // Block id at which Record stops capture. Ids start at 1, so 0 means never.
    uint32_t stopAt = 0;
    Error stopResult;
};

void Record(Image* image, const void* context) {
    auto* log = static_cast<CallbackLog*>(const_cast<void*>(context));
    log->ids.push_back(image->GetBlockId());
    log->data.push_back(image->GetData());
    if (log->stopAt != 0 && image->GetBlockId() == log->stopAt) {
        // Called on the stream thread from inside the callback, so it cannot wait for that thread
        // to end. The test expects Ok all the same, and no frame after this one.
        log->stopResult = log->camera->StopCapture();
    }
}

TEST_F(NativeCapture, CallbackReceivesEveryFrameAndMayStopCapture) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    // DropFrames with 2 buffers would lose frames to a slow poller. With a callback each frame is
    // handed over as it comes, so the drop count below stays 0.
    Configure(GrabMode::DropFrames, 2, -1);
    CallbackLog log;
    log.camera = &camera;
    log.stopAt = 4;
    ASSERT_EQ(camera.StartCapture(Record, &log), ErrorType::Ok);
    Image image;
    // While a callback is bound the frames go there, and polling is refused at once instead of
    // blocking.
    EXPECT_EQ(camera.RetrieveBuffer(&image), ErrorType::IsochRetrieveBufferFailed);
    // Six frames are asked for, but the callback stops capture in the fourth, so the return value
    // is the number really produced.
    EXPECT_EQ(Simulation::ProduceFrames(guid, 6), 4u) << "the stream ends with frame 4";
    EXPECT_EQ(log.ids, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(log.stopResult, ErrorType::Ok);
    EXPECT_EQ(Counters().framesDropped, 0u);
    // The stop made in the callback was complete, which leaves nothing for this one to stop.
    EXPECT_EQ(camera.StopCapture(), ErrorType::IsochNotStarted);
    // Capture starts again, still with the callback bound by StartCapture.
    log.stopAt = 0;
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    EXPECT_EQ(Simulation::ProduceFrames(guid, 2), 2u);
    // Four ids from the first capture and two from the second; the log is not cleared in between.
    EXPECT_EQ(log.ids.size(), 6u);
    // Removing the callback during capture sends the frames to RetrieveBuffer.
    ASSERT_EQ(camera.SetCallback(nullptr), ErrorType::Ok);
    EXPECT_EQ(Simulation::ProduceFrames(guid, 1), 1u);
    ASSERT_EQ(camera.RetrieveBuffer(&image), ErrorType::Ok);
    // Block ids start again at 1 with each StartCapture. The callback took frames 1 and 2 of this
    // capture, so the polled one is 3.
    EXPECT_EQ(image.GetBlockId(), 3u);
}

TEST_F(NativeCapture, GigECameraConnectsToGigEOnly) {
    GigECamera gige;
    // The fixture's camera is a USB 3 one by default. The refusal must name the interface found.
    Error e = gige.Connect(&guid);
    EXPECT_EQ(e, ErrorType::InvalidParameter);
    EXPECT_NE(std::string(e.GetDescription()).find("USB 3"), std::string::npos)
        << e.GetDescription();
    EXPECT_FALSE(gige.IsConnected());
    Simulation::CameraSpec spec;
    spec.interfaceType = InterfaceType::GigE;
    spec.width = 8;
    spec.height = 8;
    const VelGuid g = Simulation::PlugCamera(spec);
    ASSERT_EQ(gige.Connect(&g), ErrorType::Ok);
    CameraInfo info;
    ASSERT_EQ(gige.GetCameraInfo(&info), ErrorType::Ok);
    EXPECT_EQ(info.interfaceType, InterfaceType::GigE);
    EXPECT_EQ(info.ipAddress.octets[0], 169);
    // A Camera connects to any interface type.
    EXPECT_EQ(camera.Connect(&g), ErrorType::Ok);
}

TEST_F(NativeCapture, ConnectRefusesUnknownAndNonCameraDevices) {
    VelGuid nobody{{1, 2, 3, 4}};
    EXPECT_EQ(camera.Connect(&nobody), ErrorType::NotFound);
    // This device is on the bus but is not a camera, and the answer is the same as for a guid that
    // does not exist at all.
    const VelGuid hub = Simulation::PlugDevice();
    EXPECT_EQ(camera.Connect(&hub), ErrorType::NotFound);
    EXPECT_FALSE(camera.IsConnected());
    ASSERT_EQ(camera.Connect(nullptr), ErrorType::Ok) << "null: the first camera";
    CameraInfo info;
    ASSERT_EQ(camera.GetCameraInfo(&info), ErrorType::Ok);
    // The third word of the guid holds the serial number, which shows that the null guid chose the
    // fixture's camera and not the hub.
    EXPECT_EQ(info.serialNumber, guid.value[2]);
}

TEST_F(NativeCapture, InjectedFailuresLeaveTheStateAsItWas) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    CallbackLog log;
    // The start is made to fail at two different operations. After either one the camera must be
    // connected and not streaming, as it was before the call.
    for (Operation op : {Operation::CameraStartCapture, Operation::SessionStartStream}) {
        Simulation::InjectFault({op, 1, guid});
        EXPECT_NE(camera.StartCapture(Record, &log), ErrorType::Ok);
        EXPECT_TRUE(camera.IsConnected());
        EXPECT_FALSE(Simulation::IsStreaming(guid));
    }
    // The failed starts bound no callback: the frames are polled.
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(guid, 1), 1u);
    Image image;
    EXPECT_EQ(camera.RetrieveBuffer(&image), ErrorType::Ok);
    // Record was passed to both failed starts. Had one of them bound it, the frame would be in the
    // log and the retrieval above would have been refused.
    EXPECT_TRUE(log.ids.empty());
    Simulation::InjectFault({Operation::CameraStopCapture, 1, guid});
    EXPECT_EQ(camera.StopCapture(), ErrorType::Failed);
    EXPECT_TRUE(Simulation::IsStreaming(guid)) << "a failed stop leaves capture running";
    // The injected fault is spent after one failure, so the stop can simply be tried again.
    EXPECT_EQ(camera.StopCapture(), ErrorType::Ok);
}

}  // namespace

namespace {

// Runs on the stream thread, so the counter it gets through the context pointer is atomic. It also
// touches the image, to exercise the access while other threads work on the camera.
void CountFrame(Orlex::Image* image, const void* context) {
    auto* n = static_cast<std::atomic<uint32_t>*>(const_cast<void*>(context));
    if (image->GetData() != nullptr) {
        n->fetch_add(1);
    }
}

// Control calls, retrievals and callback changes from several threads while a stream runs as
// fast as it can. Whatever the interleaving, every call answers with one of the errors its
// state allows, and nothing races (the ThreadSanitizer run checks that).
TEST(NativeCaptureStress, ConcurrentControlRetrieveAndCallbacks) {
    // These tests do not use the fixture, so each one clears the simulated bus itself at both
    // ends.
    Orlex::Simulation::UnplugAll();
    Orlex::Simulation::CameraSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.pacing = Orlex::Simulation::StreamPacing::AsFastAsPossible;
    const Orlex::VelGuid guid = Orlex::Simulation::PlugCamera(spec);
    Orlex::Camera camera;
    ASSERT_EQ(camera.Connect(&guid), Orlex::ErrorType::Ok);
    Orlex::OrxConfig config;
    // A short time-out brings the poller back to its loop condition, so it notices done soon after
    // the last stop.
    config.grabTimeout = 5;
    config.grabMode = Orlex::GrabMode::BufferFrames;
    ASSERT_EQ(camera.SetConfiguration(&config), Orlex::ErrorType::Ok);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> callbacks{0};
    std::atomic<uint32_t> retrieved{0};
    std::atomic<int> unexpected{0};
    // Accepts an error that matches one of the allowed types; otherwise it counts it and reports
    // its trace. It runs on several threads at once, hence the atomic counter.
    auto expect = [&](const Orlex::Error& e, std::initializer_list<Orlex::ErrorType> allowed) {
        for (Orlex::ErrorType t : allowed) {
            if (e == t) {
                return;
            }
        }
        ++unexpected;
        ADD_FAILURE() << e.Trace();
    };
    std::thread control([&] {
        for (int i = 0; i < 150; ++i) {
            // This is the only thread that starts or stops capture, so both calls must succeed in
            // each round, whatever the other threads do.
            expect(camera.StartCapture(), {Orlex::ErrorType::Ok});
            expect(camera.StopCapture(), {Orlex::ErrorType::Ok});
        }
        done = true;
    });
    std::thread poller([&] {
        Orlex::Image image;
        while (!done) {
            Orlex::Error e = camera.RetrieveBuffer(&image);
            // IsochNotStarted comes between two captures, Timeout when no frame arrives within 5
            // ms, and IsochRetrieveBufferFailed while the binder has a callback bound.
            expect(e, {Orlex::ErrorType::Ok, Orlex::ErrorType::IsochNotStarted,
                       Orlex::ErrorType::Timeout, Orlex::ErrorType::IsochRetrieveBufferFailed});
            if (e == Orlex::ErrorType::Ok) {
                ++retrieved;
            }
        }
    });
    std::thread binder([&] {
        while (!done) {
            // Binding and removing a callback is allowed in all states of capture, so no refusal
            // is accepted here.
            expect(camera.SetCallback(CountFrame, &callbacks), {Orlex::ErrorType::Ok});
            expect(camera.SetCallback(nullptr), {Orlex::ErrorType::Ok});
        }
    });
    // Four buffers of 16 * 8 = 128 bytes, one frame each. The memory has to outlive the captures
    // that use it, so it belongs to the test and not to the thread.
    std::vector<uint8_t> memory(4 * 16 * 8);
    std::thread buffers([&] {
        while (!done) {
            // Switches between the application's buffers and the library's own. Only a stopped
            // camera accepts that, so a refusal is a normal answer whenever control has capture
            // running.
            expect(camera.SetUserBuffers(memory.data(), 16 * 8, 4),
                   {Orlex::ErrorType::Ok, Orlex::ErrorType::IsochAlreadyStarted});
            expect(camera.SetUserBuffers(nullptr, 0, 0),
                   {Orlex::ErrorType::Ok, Orlex::ErrorType::IsochAlreadyStarted});
        }
    });
    control.join();
    poller.join();
    binder.join();
    buffers.join();
    EXPECT_EQ(unexpected.load(), 0);
    Orlex::StreamCounters s;
    ASSERT_EQ(camera.GetStreamCounters(&s), Orlex::ErrorType::Ok);
    // A retrieval that left without being counted out would show here as a call still waiting.
    EXPECT_EQ(s.callsWaiting, 0u);
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(guid));
    Orlex::Simulation::UnplugAll();
}

// Retrievals woken by a StopCapture may run only after the next StartCapture; they still
// report the stop. No frame is ever produced here, so no retrieval may succeed. (A race: the
// bounded loop with several waiters makes the late wake-up happen every run.)
TEST(NativeCaptureStress, RetrievalsWokenByAStopReportItAfterARestart) {
    Orlex::Simulation::UnplugAll();
    Orlex::Simulation::CameraSpec spec;
    spec.width = 8;
    spec.height = 4;
    spec.pacing = Orlex::Simulation::StreamPacing::Manual;
    const Orlex::VelGuid guid = Orlex::Simulation::PlugCamera(spec);
    Orlex::Camera camera;
    ASSERT_EQ(camera.Connect(&guid), Orlex::ErrorType::Ok);
    constexpr uint32_t kWaiters = 4;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(camera.StartCapture(), Orlex::ErrorType::Ok);
        // Given its full size before the threads start, so the references they hold stay valid and
        // each thread writes only its own element.
        std::vector<Orlex::Error> results(kWaiters);
        std::vector<std::thread> waiters;
        for (auto& result : results) {
            waiters.emplace_back([&camera, &result] {
                Orlex::Image image;
                result = camera.RetrieveBuffer(&image);
            });
        }
        Orlex::StreamCounters s;
        // All four must be blocked before the stop, or a late one would begin its retrieval in the
        // restarted capture and not be woken by the first stop.
        while (camera.GetStreamCounters(&s) == Orlex::ErrorType::Ok && s.callsWaiting < kWaiters) {
            std::this_thread::yield();
        }
        ASSERT_EQ(camera.StopCapture(), Orlex::ErrorType::Ok);
        // Restarts at once, so that woken waiters may get to run only when capture is on again.
        // The stop after it leaves the camera ready for the StartCapture of the next round.
        ASSERT_EQ(camera.StartCapture(), Orlex::ErrorType::Ok);
        ASSERT_EQ(camera.StopCapture(), Orlex::ErrorType::Ok);
        for (auto& w : waiters) {
            w.join();
        }
        for (const auto& result : results) {
            ASSERT_EQ(result, Orlex::ErrorType::IsochNotStarted) << "round " << i;
        }
    }
    Orlex::Simulation::UnplugAll();
}

// Disconnect and destruction from inside the image callback end the stream once it returns.
TEST(NativeCaptureStress, DisconnectFromTheCallback) {
    Orlex::Simulation::UnplugAll();
    Orlex::Simulation::CameraSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.pacing = Orlex::Simulation::StreamPacing::Manual;
    const Orlex::VelGuid guid = Orlex::Simulation::PlugCamera(spec);
    // Holds the camera together with the results, because the callback gets everything through a
    // single context pointer.
    struct Context {
        Orlex::Camera camera;
        Orlex::Error result;
        int calls = 0;
    } context;
    ASSERT_EQ(context.camera.Connect(&guid), Orlex::ErrorType::Ok);
    auto disconnect = [](Orlex::Image*, const void* data) {
        auto* c = static_cast<Context*>(const_cast<void*>(data));
        ++c->calls;
        // Made on the stream thread itself, so it cannot wait for the stream to end. It still
        // answers Ok, and the stream ends after the callback has returned.
        c->result = c->camera.Disconnect();
    };
    ASSERT_EQ(context.camera.StartCapture(disconnect, &context), Orlex::ErrorType::Ok);
    // Three frames are asked for, but the callback disconnects in the first, so only one is
    // produced.
    EXPECT_EQ(Orlex::Simulation::ProduceFrames(guid, 3), 1u);
    EXPECT_EQ(context.calls, 1);
    EXPECT_EQ(context.result, Orlex::ErrorType::Ok);
    EXPECT_FALSE(context.camera.IsConnected());
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(guid));
    // Connect and capture again on the same object.
    ASSERT_EQ(context.camera.Connect(&guid), Orlex::ErrorType::Ok);
    ASSERT_EQ(context.camera.StartCapture(), Orlex::ErrorType::Ok);
    // The refusal proves that the second capture is really running on the reused object.
    EXPECT_EQ(context.camera.StartCapture(), Orlex::ErrorType::IsochAlreadyStarted);
    // Unplugs while capture is running. The camera in context is destroyed only afterwards, so it
    // has to cope with a device that is already gone.
    Orlex::Simulation::UnplugAll();
}

TEST(NativeCaptureStress, OneStreamPerDevice) {
    Orlex::Simulation::UnplugAll();
    Orlex::Simulation::CameraSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.pacing = Orlex::Simulation::StreamPacing::Manual;
    const Orlex::VelGuid guid = Orlex::Simulation::PlugCamera(spec);
    Orlex::Camera a, b;
    ASSERT_EQ(a.Connect(&guid), Orlex::ErrorType::Ok);
    // Both objects may be connected to the same device at once. The conflict arises only when the
    // second one starts a stream.
    ASSERT_EQ(b.Connect(&guid), Orlex::ErrorType::Ok);
    ASSERT_EQ(a.StartCapture(), Orlex::ErrorType::Ok);
    Orlex::Error e = b.StartCapture();
    EXPECT_EQ(e, Orlex::ErrorType::IsochStartFailed);
    // The outer type says which call failed and the cause says why: the device already has a
    // stream. A plain IsochAlreadyStarted would mean that b itself was capturing.
    EXPECT_EQ(e.GetCause(), Orlex::ErrorType::IsochAlreadyStarted);
    EXPECT_EQ(b.StopCapture(), Orlex::ErrorType::IsochNotStarted) << "b never started";
    ASSERT_EQ(a.StopCapture(), Orlex::ErrorType::Ok);
    // The stop of a frees the device's stream, and the earlier failure leaves nothing behind in b.
    EXPECT_EQ(b.StartCapture(), Orlex::ErrorType::Ok);
    Orlex::Simulation::UnplugAll();
}

}  // namespace

namespace {

// FrameRate pacing sends its first frame at once and the next one a period later; with a
// period of 1000 s, every further frame here comes from ProduceFrames.
TEST(SimulatedStream, FrameRatePacingAndRequestedFrames) {
    Orlex::Simulation::UnplugAll();
    Orlex::Simulation::CameraSpec spec;
    spec.width = 8;
    spec.height = 2;
    spec.frameRate = 0.001;
    spec.pacing = Orlex::Simulation::StreamPacing::FrameRate;
    const Orlex::VelGuid guid = Orlex::Simulation::PlugCamera(spec);
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(guid));
    EXPECT_EQ(Orlex::Simulation::ProduceFrames(guid, 1), 0u) << "not streaming";
    Orlex::Camera camera;
    ASSERT_EQ(camera.Connect(&guid), Orlex::ErrorType::Ok);
    Orlex::OrxConfig config;
    // Frames 2 and 3 are produced together below and read one after the other. The default
    // DropFrames would keep only frame 3.
    config.grabMode = Orlex::GrabMode::BufferFrames;
    ASSERT_EQ(camera.SetConfiguration(&config), Orlex::ErrorType::Ok);
    ASSERT_EQ(camera.StartCapture(), Orlex::ErrorType::Ok);
    EXPECT_TRUE(Orlex::Simulation::IsStreaming(guid));
    Orlex::Image image;
    // This frame comes from the stream's own pacing and not from ProduceFrames, so the call may
    // have to wait for it briefly.
    ASSERT_EQ(camera.RetrieveBuffer(&image), Orlex::ErrorType::Ok);
    EXPECT_EQ(image.GetBlockId(), 1u);
    ASSERT_EQ(Orlex::Simulation::ProduceFrames(guid, 2), 2u);
    ASSERT_EQ(camera.RetrieveBuffer(&image), Orlex::ErrorType::Ok);
    EXPECT_EQ(image.GetBlockId(), 2u);
    const Orlex::TimeStamp second = image.GetTimeStamp();
    ASSERT_EQ(camera.RetrieveBuffer(&image), Orlex::ErrorType::Ok);
    EXPECT_EQ(image.GetBlockId(), 3u);
    // The stamps advance by the nominal period of 1 / 0.001 = 1000 s, although both frames were
    // produced within moments of each other.
    EXPECT_EQ(image.GetTimeStamp().seconds - second.seconds, 1000) << "stamped a period apart";
    // The result tells whether the guid names a plugged camera: true here, and false for the
    // unknown guid below.
    EXPECT_TRUE(Orlex::Simulation::SetStreamPacing(guid, Orlex::Simulation::StreamPacing::Manual));
    EXPECT_FALSE(Orlex::Simulation::SetStreamPacing(Orlex::VelGuid{{9, 9, 9, 9}},
                                                    Orlex::Simulation::StreamPacing::Manual));
    ASSERT_EQ(camera.StopCapture(), Orlex::ErrorType::Ok);
    EXPECT_FALSE(Orlex::Simulation::IsStreaming(guid));
    Orlex::Simulation::UnplugAll();
}

TEST(SimulatedStream, PlugRefusesBadFrameRatesAndSizes) {
    Orlex::Simulation::CameraSpec spec;
    // Zero, a negative rate and one above the upper limit. A refused spec plugs nothing in, so
    // this test has no bus to clear.
    for (double rate : {0.0, -1.0, 2e6}) {
        spec.frameRate = rate;
        EXPECT_THROW(Orlex::Simulation::PlugCamera(spec), std::invalid_argument) << rate;
    }
    // Back to a valid rate, so that only the size can cause the next refusal.
    spec.frameRate = 30;
    // 70000 * 70000 = 4900000000 does not fit in 32 bits. Computed there it would wrap round to
    // 605032704 and look like a much smaller frame.
    spec.width = 70000;
    spec.height = 70000;
    EXPECT_THROW(Orlex::Simulation::PlugCamera(spec), std::invalid_argument);
}

}  // namespace

namespace {

// An image that cannot hold the frame is refused, and the frame waits for the next call.
TEST_F(NativeCapture, AnImageTooSmallLosesNoFrame) {
    ASSERT_EQ(camera.Connect(&guid), ErrorType::Ok);
    Configure(GrabMode::BufferFrames, 3, 0);
    ASSERT_EQ(camera.StartCapture(), ErrorType::Ok);
    ASSERT_EQ(Simulation::ProduceFrames(guid, 2), 2u);
    std::vector<unsigned char> small(10);
    // An image over the caller's memory cannot grow to fit. Its 10 bytes are far below the 512 a
    // frame needs, and the description must name that number.
    Image tooSmall(small.data(), static_cast<unsigned int>(small.size()));
    Error e = camera.RetrieveBuffer(&tooSmall);
    EXPECT_EQ(e, ErrorType::BufferTooSmall);
    EXPECT_NE(std::string(e.GetDescription()).find(std::to_string(kRows * kCols)),
              std::string::npos)
        << e.GetDescription();
    // Frame 1 comes first, so the refused retrieval neither used it up nor changed the order. Nor
    // does the refusal count as a drop.
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Counters().framesDropped, 0u);
}

}  // namespace
