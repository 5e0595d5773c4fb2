// Look-up tables, embedded image information and GigE imaging modes over GenICam features,
// through the wrapper against Aravis's fake camera in the test's private network namespace
// (Main.cpp). The plain fake camera has binning but neither a look-up table, chunk data nor
// decimation; orlex-fake-gige's "lut" and "chunks" add a look-up table and the chunk data
// controls to its description.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include <OrlexManaged/OrlexManaged.h>

#include "tests/aravis/FakeCameraFixture.h"
#include "tests/support/Throws.h"

namespace {

namespace M = OrlexManaged;
using orlex_test::Throws;

constexpr uint32_t kSerial = 40312;

class Features : public orlex_test::FakeCameraTest {
  protected:
    void SetUp() override {
        FakeCameraTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(fake.Start(std::to_string(kSerial), 0.0, Extras()))
            << "orlex-fake-gige did not start";
        ConnectTo(kSerial);
    }
    virtual std::string Extras() const { return ""; }

    std::pair<uint32_t, uint32_t> Binning() {
        uint32_t h = 0, v = 0;
        camera.GetGigEImageBinningSettings(h, v);
        return {h, v};
    }
};

// Without LUT features the table reads as not supported and its operations are refused; the
// embedded values read as unavailable and may not be switched on.
TEST_F(Features, NoLutAndNoChunksReadAsAbsentAndRefuseUse) {
    const M::LutData lut = camera.GetLUTInfo();
    EXPECT_FALSE(lut.supported());
    EXPECT_EQ(lut.numChannels(), 0u);
    std::vector<uint32_t> entries(16, 1);
    bool readable = false, writable = false;
    const std::function<void()> calls[] = {
        [&] { camera.EnableLUT(true); },
        [&] { camera.GetLUTBankInfo(0, readable, writable); },
        [&] { camera.GetActiveLUTBank(); },
        [&] { camera.SetActiveLUTBank(0); },
        [&] { camera.GetLUTChannel(0, 0, 16, entries); },
        [&] { camera.SetLUTChannel(0, 0, 16, entries); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        const M::OrxException e = Throws(calls[i]);
        EXPECT_EQ(e.Type(), M::ErrorType::LutFailed) << i;
        EXPECT_NE(std::string(e.what()).find("no look-up table"), std::string::npos) << e.what();
    }
    EXPECT_EQ(entries, std::vector<uint32_t>(16, 1));

    M::EmbeddedImageInfo info = camera.GetEmbeddedImageInfo();
    for (const M::EmbeddedImageInfoProperty* p :
         {&info.timestamp(), &info.gain(), &info.shutter(), &info.brightness(), &info.exposure(),
          &info.whiteBalance(), &info.frameCounter(), &info.strobePattern(), &info.GPIOPinState(),
          &info.ROIPosition()}) {
        EXPECT_FALSE(p->available());
        EXPECT_FALSE(p->onOff());
    }
    camera.SetEmbeddedImageInfo(info);  // all off: nothing to do
    info.gain().onOff(true);
    const M::OrxException e = Throws([&] { camera.SetEmbeddedImageInfo(info); });
    EXPECT_EQ(e.Type(), M::ErrorType::InvalidParameter);
    EXPECT_NE(std::string(e.what()).find("cannot embed the gain"), std::string::npos) << e.what();
}

// Mode0 full resolution and Mode1 2 x 2 binning over BinningHorizontal / BinningVertical; the
// fake camera has no decimation, so no Mode2.
TEST_F(Features, ImagingModesAreBinningReadouts) {
    const struct {
        M::Mode mode;
        bool supported;
    } query[] = {{M::Mode::Mode0, true},
                 {M::Mode::Mode1, true},
                 {M::Mode::Mode2, false},
                 {M::Mode::Mode7, false}};
    for (const auto& q : query) {
        EXPECT_EQ(camera.QueryGigEImagingMode(q.mode), q.supported) << static_cast<int>(q.mode);
    }
    EXPECT_EQ(camera.GetGigEImagingMode(), M::Mode::Mode0);

    camera.SetGigEImagingMode(M::Mode::Mode1);
    EXPECT_EQ(Binning(), std::make_pair(2u, 2u));
    EXPECT_EQ(camera.GetGigEImagingMode(), M::Mode::Mode1);

    // A binning that is no mode: named as such, not a register failure.
    camera.SetGigEImageBinningSettings(2, 4);
    EXPECT_EQ(Throws([&] { camera.GetGigEImagingMode(); }).Type(), M::ErrorType::InvalidMode);
    // A mode the camera lacks changes nothing.
    EXPECT_EQ(Throws([&] { camera.SetGigEImagingMode(M::Mode::Mode2); }).Type(),
              M::ErrorType::InvalidMode);
    EXPECT_EQ(Binning(), std::make_pair(2u, 4u));

    camera.SetGigEImagingMode(M::Mode::Mode0);
    EXPECT_EQ(Binning(), std::make_pair(1u, 1u));
    EXPECT_EQ(camera.GetGigEImagingMode(), M::Mode::Mode0);

    camera.StartCapture();
    EXPECT_EQ(Throws([&] { camera.SetGigEImagingMode(M::Mode::Mode1); }).Type(),
              M::ErrorType::IsochAlreadyStarted);
    camera.StopCapture();
    EXPECT_EQ(Binning(), std::make_pair(1u, 1u));
}

class LutFeatures : public Features {
  protected:
    std::string Extras() const override { return "lut"; }
    // Entry `i` of LUTSelector entry `selector` in the camera's memory (orlex-fake-gige).
    std::vector<uint32_t> Stored(uint32_t selector, uint32_t count) {
        std::vector<uint32_t> words(count);
        camera.ReadGVCPRegisterBlock(0x9000 + 1024 * selector, words);
        return words;
    }
};

// Channels 0-2 are Red, Green and Blue (selector entries 1-3), channel 3 Luminance (entry 0);
// one bank of 256 entries of 12 bits.
TEST_F(LutFeatures, TheTableIsTheCamerasLutFeatures) {
    const M::LutData lut = camera.GetLUTInfo();
    ASSERT_TRUE(lut.supported());
    EXPECT_FALSE(lut.enabled());
    EXPECT_EQ(lut.numBanks(), 1u);
    EXPECT_EQ(lut.numChannels(), 4u);
    EXPECT_EQ(lut.numEntries(), 256u);
    EXPECT_EQ(lut.inputBitDepth(), 8u);
    EXPECT_EQ(lut.outputBitDepth(), 12u);
    bool readable = false, writable = false;
    camera.GetLUTBankInfo(0, readable, writable);
    EXPECT_TRUE(readable);
    EXPECT_TRUE(writable);
    EXPECT_EQ(camera.GetActiveLUTBank(), 0u);
    camera.SetActiveLUTBank(0);

    camera.EnableLUT(true);
    EXPECT_TRUE(camera.GetLUTInfo().enabled());
    std::vector<uint32_t> enables(4);
    camera.ReadGVCPRegisterBlock(0x8010, enables);
    EXPECT_EQ(enables, std::vector<uint32_t>(4, 1u)) << "LUTEnable of every selector entry";
    camera.EnableLUT(false);
    camera.ReadGVCPRegisterBlock(0x8010, enables);
    EXPECT_EQ(enables, std::vector<uint32_t>(4, 0u));

    // A whole channel (LUTValueAll) and a part of one (LUTIndex / LUTValue), each read back
    // both ways and found where the selector entry keeps it.
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) {
        ramp[i] = 4095 - 16 * i;
    }
    camera.SetLUTChannel(0, 0, 256, ramp);
    EXPECT_EQ(Stored(1, 256), ramp) << "channel 0 is Red";
    const std::vector<uint32_t> few = {7, 70, 700, 4095, 0};
    camera.SetLUTChannel(0, 3, 5, few);
    EXPECT_EQ(Stored(0, 5), few) << "channel 3 is Luminance";
    std::vector<uint32_t> back(256);
    camera.GetLUTChannel(0, 0, 256, back);
    EXPECT_EQ(back, ramp);
    std::vector<uint32_t> part(5);
    camera.GetLUTChannel(0, 3, 5, part);
    EXPECT_EQ(part, few);
    camera.GetLUTChannel(0, 0, 5, part);
    EXPECT_EQ(part, std::vector<uint32_t>(ramp.begin(), ramp.begin() + 5));
    EXPECT_EQ(Stored(2, 256), std::vector<uint32_t>(256, 0u)) << "Green untouched";

    // Refused before anything is written.
    std::vector<uint32_t> big = ramp;
    big[100] = 4096;
    std::vector<uint32_t> many(257, 1);
    const struct {
        const char* name;
        std::function<void()> call;
    } refused[] = {
        {"entry above 12 bits", [&] { camera.SetLUTChannel(0, 0, 256, big); }},
        {"channel 4", [&] { camera.SetLUTChannel(0, 4, 5, few); }},
        {"bank 1", [&] { camera.SetLUTChannel(1, 0, 5, few); }},
        {"257 entries", [&] { camera.SetLUTChannel(0, 0, 257, many); }},
        {"read bank 1", [&] { camera.GetLUTChannel(1, 0, 5, part); }},
        {"active bank 1", [&] { camera.SetActiveLUTBank(1); }},
        {"bank info 1", [&] { camera.GetLUTBankInfo(1, readable, writable); }},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Throws(r.call).Type(), M::ErrorType::InvalidParameter) << r.name;
    }
    EXPECT_EQ(Stored(1, 256), ramp);
}

class ChunkFeatures : public Features {
  protected:
    std::string Extras() const override { return "chunks"; }
    // ChunkModeActive, then ChunkEnable of the selector entries Timestamp, Gain, ExposureTime,
    // FrameID and OffsetX, as the camera keeps them (orlex-fake-gige).
    std::vector<uint32_t> Stored() {
        std::vector<uint32_t> words(6);
        words[0] = camera.ReadGVCPRegister(0x8100);
        std::span<uint32_t> enables(words.data() + 1, 5);
        camera.ReadGVCPRegisterBlock(0x8110, enables);
        return words;
    }
};

// The values whose chunks the selector offers are available; switching them on activates chunk
// mode and enables their chunks. The fake camera sends no chunk data with its frames, so what a
// frame's chunks say is not seen here.
TEST_F(ChunkFeatures, EmbeddedInfoIsTheCamerasChunkControls) {
    M::EmbeddedImageInfo info = camera.GetEmbeddedImageInfo();
    const struct {
        const char* name;
        M::EmbeddedImageInfoProperty& p;
        bool available;
    } values[] = {
        {"timestamp", info.timestamp(), true},
        {"gain", info.gain(), true},
        {"shutter", info.shutter(), true},
        {"brightness", info.brightness(), false},  // no BlackLevel chunk
        {"exposure", info.exposure(), false},
        {"whiteBalance", info.whiteBalance(), false},
        {"frameCounter", info.frameCounter(), true},
        {"strobePattern", info.strobePattern(), false},
        {"GPIOPinState", info.GPIOPinState(), false},
        {"ROIPosition", info.ROIPosition(), false},  // OffsetX without OffsetY
    };
    for (const auto& v : values) {
        EXPECT_EQ(v.p.available(), v.available) << v.name;
        EXPECT_FALSE(v.p.onOff()) << v.name;
    }

    info.timestamp().onOff(true);
    info.shutter().onOff(true);
    info.frameCounter().onOff(true);
    camera.SetEmbeddedImageInfo(info);
    const std::vector<uint32_t> on = {1, 1, 0, 1, 1, 0};
    EXPECT_EQ(Stored(), on);
    const M::EmbeddedImageInfo now = camera.GetEmbeddedImageInfo();
    EXPECT_TRUE(now.timestamp().onOff());
    EXPECT_FALSE(now.gain().onOff());
    EXPECT_TRUE(now.shutter().onOff());
    EXPECT_TRUE(now.frameCounter().onOff());

    // A value without its chunks is refused, and nothing changes.
    M::EmbeddedImageInfo roi = info;
    roi.ROIPosition().onOff(true);
    const M::OrxException e = Throws([&] { camera.SetEmbeddedImageInfo(roi); });
    EXPECT_EQ(e.Type(), M::ErrorType::InvalidParameter);
    EXPECT_NE(std::string(e.what()).find("ROI position"), std::string::npos) << e.what();
    EXPECT_EQ(Stored(), on);

    // Frames flow with chunk mode on; the settings are locked while they do.
    camera.StartCapture();
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    EXPECT_EQ(image.cols(), 512u);
    EXPECT_EQ(Throws([&] { camera.SetEmbeddedImageInfo(M::EmbeddedImageInfo()); }).Type(),
              M::ErrorType::IsochAlreadyStarted);
    camera.StopCapture();
    EXPECT_EQ(Stored(), on);

    camera.SetEmbeddedImageInfo(M::EmbeddedImageInfo());
    EXPECT_EQ(Stored(), std::vector<uint32_t>(6, 0u));
}

}  // namespace
