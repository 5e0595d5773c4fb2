// The packetised GigE stream through the wrapper, the device library and the simulated camera:
// frames assembled from packets of the stream channel's size, loss with and without packet
// resend (exact counts, from the simulation's deterministic path), reordering, the path MTU, the
// packet delay on the wire model, the statistics and the GigE configuration.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <Orlex/Camera.h>
#include <Orlex/GigECamera.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "bus/src/GuidConversion.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Throws.h"

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;
using orlex_test::Throws;

// 244 x 60 mono pixels: 14640 bytes, ten payload packets of 1464 bytes at 1500.
constexpr uint32_t kCols = 244, kRows = 60, kFrame = kCols * kRows;
// 36 bytes of each packet carry no pixels. Ten packets of 1464 fill the 14640-byte frame exactly,
// so the tenth is as full as the others and the loss tests can place packet n's bytes by
// multiplication alone.
constexpr uint32_t kPayload1500 = 1500 - 36;

M::ManagedVelGuid ToManaged(const Orlex::VelGuid& g) {
    M::ManagedVelGuid m;
    M::detail::ConvertToManagedGuid(&g, &m);
    return m;
}

// Manual pacing means frames come only from ProduceFrames, which is what lets the tests expect
// exact packet counts. Mono keeps one byte per pixel, so byte offsets and pixel indices are the
// same number.
Orlex::VelGuid PlugStreamCamera(uint32_t serial) {
    Sim::CameraSpec spec;
    spec.serialNumber = serial;
    spec.interfaceType = Orlex::InterfaceType::GigE;
    spec.width = kCols;
    spec.height = kRows;
    spec.isColor = false;
    spec.pacing = Sim::StreamPacing::Manual;
    return Sim::PlugCamera(spec);
}

// What one grabbed frame holds against the scene: bytes that differ, and where.
struct Frame {
    // Kept beside the bytes because the expected scene depends on it: Wrong() must compare against
    // the scene of this very block.
    uint32_t blockId = 0;
    uint32_t received = 0;
    std::vector<uint8_t> bytes;

    // Bytes in [from, to) that are not the scene's.
    uint32_t Wrong(uint32_t from = 0, uint32_t to = kFrame) const {
        // Each mismatch adds 1. A byte index turns into row and column by dividing by the width:
        // byte 245 is row 1, column 1. There is no bounds check, so `to` must not exceed the
        // copied size.
        uint32_t wrong = 0;
        for (uint32_t i = from; i < to; ++i) {
            wrong += bytes[i] !=
                     Sim::ScenePixel(Orlex::BayerTileFormat::None, blockId, i / kCols, i % kCols);
        }
        return wrong;
    }
};

class GigEStream : public orlex_test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        // The guid must be set before Connect, and each helper below addresses the simulated
        // camera through it.
        guid = PlugStreamCamera(7720001);
        camera.Connect(ToManaged(guid));
    }
    void TearDown() override {
        // Runs before the base class tears down the simulation. The configuration test has already
        // disconnected by this point, so Disconnect must not throw on an unconnected camera.
        camera.Disconnect();
        SimFixture::TearDown();
    }

    // The counters are running totals for the camera, so a test that grabs repeatedly takes the
    // difference of two readings. EXPECT is used because ASSERT cannot be used in a function that
    // returns a value.
    Sim::GigEPacketCounters Sent() {
        Sim::GigEPacketCounters c;
        EXPECT_TRUE(Sim::GetGigEPacketCounters(guid, &c));
        return c;
    }
    void SetPacketSize(uint32_t size) {
        M::GigEProperty p;
        p.propType(M::GigEPropertyType::PacketSize);
        p.value(size);
        camera.SetGigEProperty(p);
    }
    // Only the resend switch is set here. The two native configuration words are filled in by the
    // wrapper, as the configuration test reads back.
    void Resend(bool on) {
        M::GigEConfig config;
        config.enablePacketResend(on);
        camera.SetGigEConfig(config);
    }
    // `before(n)` runs before frame n is produced.
    std::vector<Frame> Grab(uint32_t count, const std::function<void(uint32_t)>& before = {}) {
        std::vector<Frame> frames;
        camera.StartCapture();
        for (uint32_t n = 0; n < count; ++n) {
            if (before) {
                before(n);
            }
            // Each frame is produced and retrieved before the next one, so the sequence also works
            // with a single buffer, where a frame must be taken before its memory is reused.
            EXPECT_EQ(Sim::ProduceFrames(guid, 1), 1u);
            M::ManagedImage image;
            camera.RetrieveBuffer(image);
            // dataSize is the full frame even when packets were lost; receivedDataSize tells how
            // much arrived. This is what makes copying kFrame bytes below valid for short frames.
            EXPECT_EQ(image.dataSize(), kFrame);
            frames.push_back({image.blockId(), image.receivedDataSize(),
                              std::vector<uint8_t>(image.data(), image.data() + kFrame)});
        }
        camera.StopCapture();
        return frames;
    }

    Orlex::VelGuid guid;
    M::ManagedGigECamera camera;
};

TEST_F(GigEStream, FramesArriveWholeInPacketsOfThePacketSize) {
    // Without this the 9000-byte case would lose its payload packets, as the path MTU test shows
    // for the default path.
    ASSERT_TRUE(Sim::SetGigEPathMtu(guid, 9000));
    struct Case {
        uint32_t packetSize;
        uint32_t payloadPackets;
    };
    // The counts are the frame size over (packet size - 36), rounded up: 14640 / 540 gives 28 and
    // 14640 / 8964 gives 2. At 1501 the payload grows by at most one byte, which still takes ten
    // packets.
    for (const Case& c : {Case{1500, 10}, Case{576, 28}, Case{9000, 2}, Case{1501, 10}}) {
        SetPacketSize(c.packetSize);
        const Sim::GigEPacketCounters before = Sent();
        const std::vector<Frame> frames = Grab(2);
        const Sim::GigEPacketCounters after = Sent();
        EXPECT_EQ(after.blocks - before.blocks, 2u) << c.packetSize;
        // The extra two per frame are the leader and the trailer, so two frames at 1500 make 2 x
        // 12 = 24 packets.
        EXPECT_EQ(after.packets - before.packets, 2 * (c.payloadPackets + 2)) << c.packetSize;
        for (const Frame& f : frames) {
            EXPECT_EQ(f.received, kFrame) << c.packetSize;
            EXPECT_EQ(f.Wrong(), 0u) << c.packetSize;
        }
        EXPECT_NE(frames[0].blockId, frames[1].blockId);
    }
    const M::CameraStats stats = camera.GetStats();
    EXPECT_EQ(stats.imageCorrupt(), 0u);
    EXPECT_EQ(stats.numResendPacketsRequested(), 0u);
}

TEST_F(GigEStream, WithoutResendLostPacketsLeaveShortFramesCountedCorrupt) {
    // One buffer, filled with a whole frame first: no older frame may show through.
    M::OrxConfig config = camera.GetConfiguration();
    config.numBuffers(1);
    camera.SetConfiguration(config);
    Sim::GigEPacketFaults faults;
    faults.lostPacketIds = {3, 7, 10};  // 10 is the last payload packet
    std::vector<Frame> frames = Grab(3, [&](uint32_t n) {
        // Frame 0 passes undamaged and leaves its pixels in the only buffer. Frames 1 and 2 then
        // reuse that buffer with the losses in force.
        if (n == 1) {
            ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
        }
    });
    EXPECT_EQ(frames[0].Wrong(), 0u);
    frames.erase(frames.begin());
    const uint32_t last = kFrame - 9 * kPayload1500;
    for (const Frame& f : frames) {
        // 14640 - 2 x 1464 - 1464 = 10248 bytes arrive.
        EXPECT_EQ(f.received, kFrame - 2 * kPayload1500 - last);
        // The lost packets' bytes are zero, every other byte is the scene's.
        for (uint32_t id : {3u, 7u, 10u}) {
            // Payload ids start at 1 because id 0 is the leader. Packet 3 therefore covers bytes
            // 2928 up to 4392.
            const uint32_t from = (id - 1) * kPayload1500;
            const uint32_t to = std::min(kFrame, from + kPayload1500);
            EXPECT_EQ(std::count(f.bytes.begin() + from, f.bytes.begin() + to, 0), to - from);
        }
        // The three ranges are the surviving runs between the gaps: packets 1-2, 4-6 and 8-9.
        EXPECT_EQ(f.Wrong(0, 2 * kPayload1500), 0u);
        EXPECT_EQ(f.Wrong(3 * kPayload1500, 6 * kPayload1500), 0u);
        EXPECT_EQ(f.Wrong(7 * kPayload1500, 9 * kPayload1500), 0u);
    }
    const M::CameraStats stats = camera.GetStats();
    EXPECT_EQ(stats.imageCorrupt(), 2u);
    EXPECT_EQ(stats.numResendPacketsRequested(), 0u);
    EXPECT_EQ(stats.numResendPacketsReceived(), 0u);
    EXPECT_EQ(Sent().lost, 6u);
    EXPECT_EQ(Sent().resent, 0u);

    camera.ResetStats();
    EXPECT_EQ(camera.GetStats().imageCorrupt(), 0u);

    // A lost leader leaves every byte but not the frame's time stamp: it is corrupt too.
    faults.lostPacketIds = {0};
    ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
    const Frame leaderless = Grab(1)[0];
    EXPECT_EQ(leaderless.received, kFrame);
    // Wrong() relies on the frame's block id, so this also shows that the id is still right when
    // the leader never came.
    EXPECT_EQ(leaderless.Wrong(), 0u);
    EXPECT_EQ(camera.GetStats().imageCorrupt(), 1u);
}

TEST_F(GigEStream, WithResendLostPacketsAreAskedAgainAndRecovered) {
    Resend(true);
    Sim::GigEPacketFaults faults;
    faults.lostPacketIds = {0, 2, 5, 11};  // the leader, two payload packets and the trailer
    ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
    const std::vector<Frame> frames = Grab(3);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.received, kFrame);
        EXPECT_EQ(f.Wrong(), 0u);
    }
    const M::CameraStats stats = camera.GetStats();
    // Four lost packets in each of three frames, each asked for once. The lost count below stays
    // at 12 too, because listed ids are dropped only on their first sending unless resendsLost is
    // set.
    EXPECT_EQ(stats.numResendPacketsRequested(), 12u);
    EXPECT_EQ(stats.numResendPacketsReceived(), 12u);
    EXPECT_EQ(stats.imageCorrupt(), 0u);
    EXPECT_EQ(Sent().resent, 12u);
    EXPECT_EQ(Sent().lost, 12u);

    camera.ResetStats();
    EXPECT_EQ(camera.GetStats().numResendPacketsRequested(), 0u);
    EXPECT_EQ(camera.GetStats().numResendPacketsReceived(), 0u);
}

TEST_F(GigEStream, ResendsLostAgainGiveUpAfterThreeRequestsPerPacket) {
    Resend(true);
    Sim::GigEPacketFaults faults;
    faults.lostPacketIds = {4};
    faults.resendsLost = true;
    ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
    const std::vector<Frame> frames = Grab(2);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.received, kFrame - kPayload1500);
    }
    const M::CameraStats stats = camera.GetStats();
    // One packet, three requests, two frames: 6. Nothing comes back, so each frame stays one
    // payload short at 13176 bytes.
    EXPECT_EQ(stats.numResendPacketsRequested(), 6u);
    EXPECT_EQ(stats.numResendPacketsReceived(), 0u);
    EXPECT_EQ(stats.imageCorrupt(), 2u);
}

TEST_F(GigEStream, ASeededShareOfLossIsRecoveredAndTheCountsAgree) {
    Resend(true);
    Sim::GigEPacketFaults faults;
    faults.lossPerMillion = 50000;  // 5 %, resends included
    faults.seed = 11;
    ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
    const std::vector<Frame> frames = Grab(40);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.received, kFrame) << f.blockId;
        EXPECT_EQ(f.Wrong(), 0u) << f.blockId;
    }
    const Sim::GigEPacketCounters sent = Sent();
    const M::CameraStats stats = camera.GetStats();
    // Guards against a vacuous pass: with almost no loss the equalities below would prove little.
    // About 24 of the 480 first sendings are expected to go missing.
    EXPECT_GT(sent.lost, 5u);
    // Every lost packet was asked again and resent; every packet lost the first time came in.
    EXPECT_EQ(stats.numResendPacketsRequested(), sent.lost);
    EXPECT_EQ(sent.resent, sent.lost);
    EXPECT_EQ(sent.packets, 40u * 12 + sent.resent);
    EXPECT_GT(stats.numResendPacketsReceived(), 0u);
    // A resend may itself be lost. A packet lost twice and then received counts two requests, two
    // resends and one reception.
    EXPECT_LE(stats.numResendPacketsReceived(), stats.numResendPacketsRequested());
    EXPECT_EQ(stats.imageCorrupt(), 0u);

    // The same seed loses the same packets on another camera; another seed others.
    auto lostWith = [&](uint32_t seed) {
        // Each seed gets a fresh camera with its own serial number, so its counters start apart
        // from those of the first. The frame count and packet size match the main run, which keeps
        // the loss totals comparable.
        const Orlex::VelGuid other = PlugStreamCamera(7720100 + seed);
        Sim::GigEPacketFaults f = faults;
        f.seed = seed;
        EXPECT_TRUE(Sim::SetGigEPacketFaults(other, f));
        M::ManagedGigECamera c;
        c.Connect(ToManaged(other));
        M::GigEConfig config;
        config.enablePacketResend(true);
        c.SetGigEConfig(config);
        c.StartCapture();
        // The images are not retrieved: losses are counted on the sending side, so only production
        // matters here.
        EXPECT_EQ(Sim::ProduceFrames(other, 40), 40u);
        c.StopCapture();
        Sim::GigEPacketCounters counters;
        EXPECT_TRUE(Sim::GetGigEPacketCounters(other, &counters));
        return counters.lost;
    };
    EXPECT_EQ(lostWith(11), sent.lost);
    // Compares totals, not which packets went missing. Two seeds could share a total, so a new
    // seed here needs checking.
    EXPECT_NE(lostWith(12), sent.lost);
}

TEST_F(GigEStream, ReorderedPacketsAssembleInPlaceWithoutResends) {
    // Resend is on so that a late packet mistaken for a lost one would show up as a request.
    Resend(true);
    Sim::GigEPacketFaults faults;
    faults.reorderEvery = 3;
    ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
    const std::vector<Frame> frames = Grab(2);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.received, kFrame);
        EXPECT_EQ(f.Wrong(), 0u);
    }
    EXPECT_EQ(Sent().reordered, 6u);  // ids 3, 6 and 9 of each frame
    EXPECT_EQ(camera.GetStats().numResendPacketsRequested(), 0u);
}

TEST_F(GigEStream, PacketsAboveThePathMtuAreLostUnlessTheyMayFragment) {
    SetPacketSize(9000);
    const std::vector<Frame> lost = Grab(1);
    // The second payload packet carries 14640 - 8964 = 5676 bytes, so it is too large as well. The
    // frame is still delivered, just with no pixel data.
    EXPECT_EQ(lost[0].received, 0u) << "both payload packets exceed 1500 bytes";
    EXPECT_EQ(camera.GetStats().imageCorrupt(), 1u);

    camera.WriteGVCPRegister(0x0D04, 9000);  // do-not-fragment clear
    EXPECT_EQ(Grab(1)[0].received, kFrame);

    // The discovered size is one the path carries.
    camera.WriteGVCPRegister(0x0D04, 0x40000000u | 9000);
    ASSERT_TRUE(Sim::SetGigEPathMtu(guid, 4000));
    SetPacketSize(camera.DiscoverGigEPacketSize());
    EXPECT_EQ(camera.GetGigEProperty(M::GigEPropertyType::PacketSize).value(), 4000u);
    const Frame f = Grab(1)[0];
    EXPECT_EQ(f.received, kFrame);
    EXPECT_EQ(f.Wrong(), 0u);
    // Still 1 from the first grab: the statistics run on across captures until ResetStats, and
    // neither later grab added a corrupt frame.
    EXPECT_EQ(camera.GetStats().imageCorrupt(), 1u);
}

TEST_F(GigEStream, PacketDelayAndLinkSpeedSetTheBlocksTimeOnTheWire) {
    struct Case {
        uint32_t delay;
        uint32_t linkMbps;
        uint64_t wireNs;  // per 14640-byte frame: 12 packets
    };
    // Ethernet frames: leader 72 + 38, payload 10 x (1500 + 38), trailer 44 + 38 bytes.
    constexpr uint64_t kWireBytes = 72 + 38 + 10 * (1500 + 38) + 44 + 38;
    for (const Case& c : {Case{0, 0, 0}, Case{10000, 0, 12 * 10000}, Case{0, 1000, kWireBytes * 8},
                          Case{2500, 100, 12 * 2500 + kWireBytes * 80}}) {
        M::GigEProperty p;
        p.propType(M::GigEPropertyType::PacketDelay);
        p.value(c.delay);
        camera.SetGigEProperty(p);
        // A fresh struct for each case carries the link speed and no losses, so each frame is
        // exactly twelve sendings.
        Sim::GigEPacketFaults faults;
        faults.linkMbps = c.linkMbps;
        ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
        const uint64_t before = Sent().wireNs;
        const std::vector<Frame> frames = Grab(2);
        EXPECT_EQ(Sent().wireNs - before, 2 * c.wireNs) << c.delay << " " << c.linkMbps;
        EXPECT_EQ(frames[1].Wrong(), 0u);
    }
}

TEST_F(GigEStream, ConfigurationIsKeptAndTheWrapperSendsTheFixedWords) {
    EXPECT_FALSE(camera.GetGigEConfig().enablePacketResend());
    Resend(true);
    EXPECT_TRUE(camera.GetGigEConfig().enablePacketResend());

    // A native camera that was told other words: one request per packet, at most two a frame.
    camera.Disconnect();
    Orlex::GigECamera native;
    // With a null guid the connection must land on the fixture's camera, because the faults and
    // frames below address it by guid.
    ASSERT_EQ(native.Connect(nullptr), Orlex::ErrorType::Ok);
    Orlex::GigEConfig words;
    words.enablePacketResend = true;
    words.configWord1 = 1;
    words.configWord2 = 2;
    ASSERT_EQ(native.SetGigEConfig(&words), Orlex::ErrorType::Ok);
    ASSERT_EQ(native.Disconnect(), Orlex::ErrorType::Ok);
    ASSERT_EQ(native.Connect(nullptr), Orlex::ErrorType::Ok);  // the camera object keeps it
    Sim::GigEPacketFaults faults;
    faults.lostPacketIds = {1, 2, 3};
    faults.resendsLost = true;
    ASSERT_TRUE(Sim::SetGigEPacketFaults(guid, faults));
    M::ManagedGigECamera borrower;
    // The borrower works through the native camera, which is declared first and therefore outlives
    // it.
    borrower.SetCamera(&native);
    EXPECT_TRUE(borrower.GetGigEConfig().enablePacketResend());
    borrower.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    borrower.StopCapture();
    // Three packets are missing and each may be asked for once, but the second word stops the
    // frame at two requests.
    EXPECT_EQ(borrower.GetStats().numResendPacketsRequested(), 2u) << "two a frame";

    // The wrapper sends 3 and 20000 whatever the native camera held.
    M::GigEConfig on;
    on.enablePacketResend(true);
    borrower.SetGigEConfig(on);
    Orlex::GigEConfig back;
    ASSERT_EQ(native.GetGigEConfig(&back), Orlex::ErrorType::Ok);
    EXPECT_TRUE(back.enablePacketResend);
    EXPECT_EQ(back.configWord1, 3u);
    EXPECT_EQ(back.configWord2, 20000u);
    // Without the reset the two earlier requests would be added to the nine expected below.
    borrower.ResetStats();
    borrower.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    borrower.StopCapture();
    EXPECT_EQ(borrower.GetStats().numResendPacketsRequested(), 9u) << "three for each of three";
    (void)native.Disconnect();
}

TEST_F(GigEStream, ConfigurationOperationsFailAsInjectedOrWithoutAGigECamera) {
    using Op = Sim::Operation;
    const std::pair<Op, std::function<void()>> cases[] = {
        {Op::CameraGetGigEConfig, [&] { (void)camera.GetGigEConfig(); }},
        {Op::CameraSetGigEConfig, [&] { Resend(true); }},
    };
    for (const auto& [op, call] : cases) {
        Sim::Fault fault;
        fault.operation = op;
        fault.device = guid;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::BusMasterFailed, "injected", 1);
        // The fault is bound to one operation on this device. PendingFaults returning to 0 shows
        // that the call under test used it up, so it cannot leak into the next case.
        Sim::InjectFault(fault);
        EXPECT_EQ(Throws(call).Type(), M::ErrorType::BusMasterFailed) << static_cast<int>(op);
        EXPECT_EQ(Sim::PendingFaults(), 0u);
    }
    EXPECT_FALSE(camera.GetGigEConfig().enablePacketResend()) << "the failed set changed nothing";

    Orlex::Camera other;
    M::ManagedGigECamera borrower;
    // This plain Camera is not connected either, so the expected NotSupported also fixes the
    // order: the camera's type is judged before its connection.
    borrower.SetCamera(&other);
    EXPECT_EQ(Throws([&] { (void)borrower.GetGigEConfig(); }).Type(), M::ErrorType::NotSupported);
    M::ManagedGigECamera unconnected;
    EXPECT_EQ(Throws([&] { (void)unconnected.GetGigEConfig(); }).Type(),
              M::ErrorType::NotConnected);
}

}  // namespace
