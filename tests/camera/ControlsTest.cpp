// Camera controls through the wrapper, the device library and the simulated camera's register
// file: properties both ways through the registers, pixels after the settings against a small
// reference of our own, trigger and strobe, LUT, memory channels, raw registers, broadcast and
// injected faults.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "bus/src/GuidConversion.h"

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;
using M::PropertyType;

// The sensor of the fixture's camera, 120 bytes a frame at one byte per pixel. Both sizes are
// even, as the size steps of 2 in the Format7 tests require, and small enough to compare all
// pixels.
constexpr uint32_t kCols = 20;
constexpr uint32_t kRows = 6;

M::ManagedVelGuid ToManaged(const Orlex::VelGuid& g) {
    M::ManagedVelGuid m;
    M::detail::ConvertToManagedGuid(&g, &m);
    return m;
}

// Turns the outcome of a call into a value that can be compared. Ok means nothing was thrown, so
// an expected refusal that did not happen fails the comparison. Exceptions of other types pass
// through and fail the test by themselves.
template <typename F>
M::ErrorType ThrownType(F&& f) {
    try {
        f();
    } catch (const M::OrxException& e) {
        return e.Type();
    }
    return M::ErrorType::Ok;
}

// Gives each test one connected colour camera at a known serial. The camera member is the
// wrapper's side and nativeGuid the simulation's name for the same device; tests set things
// through the first and produce frames or faults through the second.
class Controls : public ::testing::Test {
  protected:
    void SetUp() override {
        // Devices and faults belong to the simulated host, not to this object, so they are cleared
        // before a test as well as after it. Leftovers of a test from another fixture would
        // otherwise answer here.
        Sim::UnplugAll();
        Sim::ClearFaults();
        nativeGuid = Plug(kSerial);
        camera.Connect(ToManaged(nativeGuid));
    }
    void TearDown() override {
        Sim::ClearFaults();
        Sim::UnplugAll();
    }

    static constexpr uint32_t kSerial = 7700001;

    static Orlex::VelGuid Plug(uint32_t serial, bool color = true) {
        Sim::CameraSpec spec;
        spec.serialNumber = serial;
        spec.width = kCols;
        spec.height = kRows;
        spec.isColor = color;
        // With manual pacing frames come only when a test asks for them, so counts and block ids
        // can be stated exactly.
        spec.pacing = Sim::StreamPacing::Manual;
        return Sim::PlugCamera(spec);
    }

    // The configuration is read first and only two fields are changed, so the rest stays as it
    // was, and it is set before the capture starts. In buffered mode frames wait in order, so a
    // test may produce several and retrieve them afterwards. Tests that expect a Timeout pass a
    // short limit.
    void StartBuffered(int32_t timeoutMs = -1) {
        M::OrxConfig config = camera.GetConfiguration();
        config.grabMode(M::GrabMode::BufferFrames);
        config.grabTimeout(timeoutMs);
        camera.SetConfiguration(config);
        camera.StartCapture();
    }

    // Fills a property for manual, integer control. The second value matters for white balance
    // only. Tests that want absolute, automatic or one-push control set that flag on the result.
    M::CameraProperty Prop(PropertyType type, uint32_t a, uint32_t b = 0, bool on = true) {
        M::CameraProperty p(type);
        p.present(true);
        p.onOff(on);
        p.valueA(a);
        p.valueB(b);
        return p;
    }

    Orlex::VelGuid nativeGuid;
    M::ManagedCamera camera;
};

// Every present property: SetProperty lands in its IIDC register, and a WriteRegister of that
// register is what GetProperty reads next.
struct RoundTrip {
    PropertyType type;
    uint32_t address;  // status and control register, from the command base
    uint32_t value;    // a value in range, not the factory one
    uint32_t value2;   // white balance's second value
};

TEST_F(Controls, EveryPropertyRoundTripsThroughItsRegister) {
    const RoundTrip table[] = {
        {PropertyType::Brightness, 0x800, 17, 0},   {PropertyType::AutoExposure, 0x804, 99, 0},
        {PropertyType::Sharpness, 0x808, 2000, 0},  {PropertyType::WhiteBalance, 0x80C, 600, 300},
        {PropertyType::Gamma, 0x818, 220, 0},       {PropertyType::Shutter, 0x81C, 333, 0},
        {PropertyType::Gain, 0x820, 123, 0},        {PropertyType::Temperature, 0x82C, 3000, 0},
        {PropertyType::TriggerDelay, 0x834, 77, 0}, {PropertyType::FrameRate, 0x83C, 2048, 0},
        {PropertyType::Zoom, 0x880, 5, 0},          {PropertyType::Pan, 0x884, 100, 0},
        {PropertyType::Tilt, 0x888, 4000, 0},
    };
    for (const RoundTrip& t : table) {
        SCOPED_TRACE(static_cast<int>(t.type));
        camera.SetProperty(Prop(t.type, t.value, t.value2));
        // The register word has presence in bit 31, on in bit 25, the second value in bits 12 to
        // 23 and the value in bits 0 to 11. White balance 600 and 300 therefore appears as 0x258
        // in the low field and 0x12C in the one above.
        const uint32_t q = camera.ReadRegister(t.address);
        EXPECT_EQ(q >> 31, 1u) << "presence";
        EXPECT_EQ(q & 0xfff, t.value);
        EXPECT_EQ((q >> 12) & 0xfff, t.value2);
        EXPECT_NE(q & (1u << 25), 0u) << "on";

        // The other direction: the register written raw, read back as the property.
        const uint32_t other = t.value + 1;
        // Both values are one higher than those just set through the property, so a wrapper or
        // library that answered from a remembered value would be caught.
        camera.WriteRegister(t.address, (1u << 31) | (1u << 25) | ((t.value2 + 1) << 12) | other);
        const M::CameraProperty p = camera.GetProperty(t.type);
        EXPECT_TRUE(p.present());
        EXPECT_EQ(p.type(), t.type);
        EXPECT_EQ(p.valueA(), other);
        if (t.type == PropertyType::WhiteBalance) {
            EXPECT_EQ(p.valueB(), t.value2 + 1);
        }
        const M::CameraPropertyInfo info = camera.GetPropertyInfo(t.type);
        // A property's inquiry register lies 0x300 below its control register, for the shutter
        // 0x51C against 0x81C, and its low twelve bits give the maximum.
        EXPECT_EQ(camera.ReadRegister(t.address - 0x300) & 0xfff, info.max()) << "inquiry";
    }
}

// Absolute values: the absolute CSR is written, the integer value follows, and both agree on
// every read; the unit texts come from one table.
struct AbsCase {
    PropertyType type;
    float value;
    uint32_t expectInteger;
    const char* abbreviation;
};

TEST_F(Controls, AbsoluteAndIntegerValuesAgree) {
    // The integers follow from the step of each property: 0.002 s at 10 microseconds a step is
    // 200, 6 dB at 0.05 dB is 120, 0.001 s at 1 microsecond is 1000. For the frame rate 10 fps
    // gives 1365, a third of 4095.
    const AbsCase table[] = {
        {PropertyType::Shutter, 0.002f, 200, "s"},
        {PropertyType::Gain, 6.0f, 120, "dB"},
        {PropertyType::Brightness, 40.0f, 102, "%"},
        {PropertyType::FrameRate, 10.0f, 1365, "fps"},
        {PropertyType::TriggerDelay, 0.001f, 1000, "s"},
    };
    for (const AbsCase& c : table) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const M::CameraPropertyInfo info = camera.GetPropertyInfo(c.type);
        ASSERT_TRUE(info.absValSupported());
        EXPECT_EQ(info.unitAbbr(), c.abbreviation);
        M::CameraProperty p = Prop(c.type, 0);
        p.absControl(true);
        p.absValue(c.value);
        // Deliberately a value that differs from all expected integers. If it were used instead of
        // absValue, the check of valueA would show it.
        p.valueA(4095);  // ignored under absolute control
        camera.SetProperty(p);
        const M::CameraProperty got = camera.GetProperty(c.type);
        EXPECT_TRUE(got.absControl());
        EXPECT_EQ(got.valueA(), c.expectInteger);
        // absValue = absMin + step * valueA, the step being (absMax - absMin) / (max - min).
        const double step = (info.absMax() - info.absMin()) / double(info.max() - info.min());
        // Two different questions: the value read must fit the formula almost exactly, as both
        // numbers describe the same setting, while it may differ from the value asked for by up to
        // half a step, since only whole steps can be stored.
        EXPECT_NEAR(got.absValue(), info.absMin() + step * (got.valueA() - info.min()),
                    step * 1e-3);
        EXPECT_NEAR(got.absValue(), c.value, step / 2);
    }
    // The shutter's absolute CSR through its quadlet offset.
    const uint32_t quadlet = camera.ReadRegister(0x700 + 4 * 7);
    // The offset counts 32-bit words from 0xFFFFF0000000, so it is multiplied by 4, and 8 more
    // bytes skip the minimum and maximum that precede the value. Index 7 is the shutter's, from
    // (0x81C - 0x800) / 4. With the value register at 0x1078 the word read is 0x3C041C.
    const uint64_t address = 0xFFFFF0000000ull + 4ull * quadlet + 8;
    // ReadRegister takes offsets from the command base, so the base is subtracted from the full
    // address. The register holds the bits of a float, which bit_cast reinterprets without
    // converting the number.
    const float shutter = std::bit_cast<float>(
        camera.ReadRegister(static_cast<uint32_t>(address - 0xFFFFF0F00000ull)));
    EXPECT_FLOAT_EQ(shutter, camera.GetProperty(PropertyType::Shutter).absValue());
}

TEST_F(Controls, RefusalsChangeNothing) {
    EXPECT_FALSE(camera.GetPropertyInfo(PropertyType::Hue).present());
    EXPECT_EQ(ThrownType([&] { camera.GetProperty(PropertyType::Hue); }),
              M::ErrorType::PropertyNotPresent);
    EXPECT_EQ(ThrownType([&] { camera.SetProperty(Prop(PropertyType::Iris, 1)); }),
              M::ErrorType::PropertyNotPresent);
    // Taken before the refused gain settings and compared after them, so a refusal that had
    // already written part of the register would be noticed.
    const uint32_t before = camera.ReadRegister(0x820);
    EXPECT_EQ(ThrownType([&] { camera.SetProperty(Prop(PropertyType::Gain, 481)); }),
              M::ErrorType::InvalidParameter);
    M::CameraProperty abs = Prop(PropertyType::Gain, 0);
    abs.absControl(true);
    abs.absValue(99.0f);
    EXPECT_EQ(ThrownType([&] { camera.SetProperty(abs); }), M::ErrorType::InvalidParameter);
    // Zoom is present but has no automatic mode, so asking for one is a bad parameter and not a
    // missing property.
    M::CameraProperty autoZoom = Prop(PropertyType::Zoom, 1);
    autoZoom.autoManualMode(true);
    EXPECT_EQ(ThrownType([&] { camera.SetProperty(autoZoom); }), M::ErrorType::InvalidParameter);
    EXPECT_EQ(camera.ReadRegister(0x820), before);
    // 40 is no property at all, which is told apart from a known property this camera lacks, such
    // as Hue above.
    EXPECT_EQ(ThrownType([&] { camera.GetProperty(static_cast<PropertyType>(40)); }),
              M::ErrorType::InvalidParameter);
}

// The reference model of the settings on a raw scene value, written from docs/controls.md.
struct Model {
    // The defaults are the factory settings and leave a pixel as it is: shutter 10 gives a factor
    // of 10 / 10, gain 0 a factor of 1, and 512 is neutral for red and blue. A change of the
    // factory settings has to be repeated here.
    uint32_t brightness = 0, shutter = 10, gain = 0;
    bool wbOn = false;
    uint32_t red = 512, blue = 512;
    bool gammaOn = false;
    uint32_t gamma = 100;
    bool lutOn = false;
    std::vector<uint32_t> lut;  // one channel, used for all

    // The order matters: exposure, gain and white balance multiply, brightness is added, the sum
    // is rounded and clamped, and only then do gamma and the table apply. With gain 120, which is
    // 6 dB, raw 100 becomes 199.53 and is rounded to 200.
    uint8_t operator()(uint8_t raw, int site) const {  // site: 0 red 1 green 2 blue
        double factor = double(shutter) / 10.0 * std::pow(10.0, gain * 0.05 / 20.0);
        // Red and blue are scaled at their own sites only and green is left alone. A value of 768
        // means 1.5 times, 256 means half.
        if (wbOn && site == 0) {
            factor *= red / 512.0;
        }
        if (wbOn && site == 2) {
            factor *= blue / 512.0;
        }
        double x = std::floor(raw * factor + brightness + 0.5);
        // The clamp has to come before gamma and the table: it keeps the base of the power within
        // 0 to 1 and the table index within 0 to 255.
        x = x < 0 ? 0 : x > 255 ? 255 : x;
        if (gammaOn) {
            // The exponent is 100 / gamma, so 100 changes nothing and larger values lift the
            // middle tones. With gamma 250 the exponent is 0.4 and 64 becomes 147.
            x = std::floor(255.0 * std::pow(x / 255.0, 100.0 / gamma) + 0.5);
        }
        auto y = static_cast<uint32_t>(x);
        return static_cast<uint8_t>(lutOn ? lut[y] : y);
    }
};

// Gives the colour filter over a sensor position: red and green alternate on even rows, green and
// blue on odd ones. Callers with a cropped image must pass sensor coordinates, not image ones, or
// the colours shift.
int SiteOfRggb(uint32_t row, uint32_t col) {
    if ((row & 1) == 0) {
        return (col & 1) == 0 ? 0 : 1;
    }
    return (col & 1) == 0 ? 1 : 2;
}

// One row of the pixel test. The function has to make the same change to the camera and to the
// model; a setting made on one side only shows up as wrong pixels.
struct PixelCase {
    const char* name;
    std::function<void(M::ManagedCamera&, Model&)> apply;
};

TEST_F(Controls, PixelsFollowTheSettings) {
    // The inverted table is easy to tell from a skipped one: it maps 0 to 255 and 255 to 0, and no
    // entry maps to itself.
    std::vector<uint32_t> inverted(256);
    for (uint32_t i = 0; i < 256; ++i) {
        inverted[i] = 255 - i;
    }
    const PixelCase table[] = {
        {"defaults", [](M::ManagedCamera&, Model&) {}},
        {"gain",
         [this](M::ManagedCamera& c, Model& m) {
             c.SetProperty(Prop(PropertyType::Gain, 120));
             m.gain = 120;
         }},
        {"brightness",
         [this](M::ManagedCamera& c, Model& m) {
             c.SetProperty(Prop(PropertyType::Brightness, 40));
             m.brightness = 40;
         }},
        {"shutter saturates",
         [this](M::ManagedCamera& c, Model& m) {
             // Shutter 25 multiplies by 2.5, so raw 102 just reaches 255 and anything from 103 up
             // is clamped.
             c.SetProperty(Prop(PropertyType::Shutter, 25));
             m.shutter = 25;
         }},
        {"white balance",
         [this](M::ManagedCamera& c, Model& m) {
             c.SetProperty(Prop(PropertyType::WhiteBalance, 768, 256));
             m.wbOn = true;
             m.red = 768;
             m.blue = 256;
         }},
        {"gamma",
         [this](M::ManagedCamera& c, Model& m) {
             c.SetProperty(Prop(PropertyType::Gamma, 250));
             m.gammaOn = true;
             m.gamma = 250;
         }},
        {"lut and gain",
         [&](M::ManagedCamera& c, Model& m) {
             // The model holds a single table for all colours, so the same entries go into the
             // three channels of bank 0.
             for (uint32_t ch = 0; ch < 3; ++ch) {
                 c.SetLUTChannel(0, ch, 256, inverted);
             }
             c.EnableLUT(true);
             // Gain on top of the table fixes their order: the table must see the amplified pixel,
             // so applying it first would give different results.
             c.SetProperty(Prop(PropertyType::Gain, 40));
             m.lutOn = true;
             m.lut = inverted;
             m.gain = 40;
         }},
    };
    for (const PixelCase& pc : table) {
        SCOPED_TRACE(pc.name);
        // The rows share one camera. Going back to the factory settings first keeps, say, the gain
        // of one row out of the next, and matches the new Model built below.
        camera.RestoreFromMemoryChannel(0);
        Model model;
        pc.apply(camera, model);
        StartBuffered();
        ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 1), 1u);
        M::ManagedImage image;
        camera.RetrieveBuffer(image);
        camera.StopCapture();
        // The simulated scene depends on the frame, so the comparison has to use the block id of
        // the image actually retrieved.
        const uint32_t block = image.blockId();
        uint32_t wrong = 0;
        for (uint32_t r = 0; r < kRows; ++r) {
            for (uint32_t c = 0; c < kCols; ++c) {
                const uint8_t raw = Sim::ScenePixel(Orlex::BayerTileFormat::RGGB, block, r, c);
                const uint8_t got = image.data()[r * image.stride() + c];
                // Each pixel is checked twice, against the model written here and against the
                // simulation's own prediction, so one bad pixel can add up to 2. Counting instead
                // of asserting per pixel keeps a failure to one message. Rows are found by the
                // stride, which need not equal the width.
                wrong += got != model(raw, SiteOfRggb(r, c));
                wrong += got != Sim::ExpectedPixel(nativeGuid, block, r, c);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Auto gain converges on the target mean (AutoExposure's value); one-push white balance runs
// once and clears its flag.
TEST_F(Controls, AutoAndOnePush) {
    // Auto exposure's value serves as the brightness the automatic gain works towards, so it is
    // set before the gain is switched to automatic.
    camera.SetProperty(Prop(PropertyType::AutoExposure, 200));
    M::CameraProperty gain = Prop(PropertyType::Gain, 0);
    gain.autoManualMode(true);
    camera.SetProperty(gain);
    M::CameraProperty wb = Prop(PropertyType::WhiteBalance, 512, 512);
    wb.onePush(true);
    camera.SetProperty(wb);
    StartBuffered();
    // Automatic control works from frame to frame, so several are produced. The loop that follows
    // leaves the eighth in image, and only that one is measured.
    ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 8), 8u);
    M::ManagedImage image;
    for (int i = 0; i < 8; ++i) {
        camera.RetrieveBuffer(image);
    }
    camera.StopCapture();
    double sum = 0;
    for (uint32_t r = 0; r < kRows; ++r) {
        for (uint32_t c = 0; c < kCols; ++c) {
            sum += image.data()[r * image.stride() + c];
        }
    }
    // The bound is loose because the gain moves in steps and bright pixels are clipped, so the
    // mean only comes near the target.
    EXPECT_NEAR(sum / (kRows * kCols), 200.0, 20.0);
    EXPECT_GT(camera.GetProperty(PropertyType::Gain).valueA(), 0u);
    const M::CameraProperty after = camera.GetProperty(PropertyType::WhiteBalance);
    EXPECT_FALSE(after.onePush()) << "one-push ran and cleared";
    // One-push started from the neutral 512 and 512, so a change in either value shows that it
    // really adjusted something.
    EXPECT_TRUE(after.valueA() != 512 || after.valueB() != 512);
}

TEST_F(Controls, TriggerModesAndSoftwareTrigger) {
    const M::TriggerModeInfo info = camera.GetTriggerModeInfo();
    EXPECT_TRUE(info.present());
    EXPECT_TRUE(info.softwareTriggerSupported());
    // The masks have one bit per mode or source. 0x8F therefore stands for sources 0 to 3 and 7,
    // the last being the software trigger used below.
    EXPECT_EQ(info.modeMask(), (1u << 0) | (1u << 1) | (1u << 15));
    EXPECT_EQ(info.sourceMask(), 0x8Fu);

    M::TriggerMode mode;
    mode.onOff(true);
    mode.source(7);
    mode.mode(0);
    camera.SetTriggerMode(mode);
    // Switched on with source 7 in bits 21 to 23. Mode 0 and parameter 0 add no bits, so the whole
    // word can be compared.
    EXPECT_EQ(camera.ReadRegister(0x830), (1u << 31) | (1u << 25) | (7u << 21));
    // A finite timeout is needed here, since the test waits several times for a frame that must
    // not come.
    StartBuffered(50);
    M::ManagedImage image;
    EXPECT_EQ(ThrownType([&] { camera.RetrieveBuffer(image); }), M::ErrorType::Timeout)
        << "no trigger, no frame";
    for (int i = 0; i < 3; ++i) {
        camera.FireSoftwareTrigger(false);
    }
    for (int i = 0; i < 3; ++i) {
        camera.RetrieveBuffer(image);
    }
    EXPECT_EQ(image.blockId(), 3u);
    EXPECT_EQ(ThrownType([&] { camera.RetrieveBuffer(image); }), M::ErrorType::Timeout)
        << "exactly one frame per trigger";

    // Mode 15: the parameter's count of frames per trigger; ProduceFrames acts as triggers.
    mode.mode(15);
    mode.parameter(3);
    // The mode is changed while the capture runs. The block ids go on counting from 3, which the
    // later checks rely on.
    camera.SetTriggerMode(mode);
    camera.FireSoftwareTrigger(false);
    // Returns the number of triggers, not of frames. Together with the software trigger that makes
    // two triggers of three frames each, so six images follow and the last has block id 3 + 6 = 9.
    EXPECT_EQ(Sim::ProduceFrames(nativeGuid, 1), 1u);
    for (int i = 0; i < 6; ++i) {
        camera.RetrieveBuffer(image);
    }
    EXPECT_EQ(image.blockId(), 9u);
    EXPECT_EQ(ThrownType([&] { camera.RetrieveBuffer(image); }), M::ErrorType::Timeout);

    // An external source: only its pin triggers, and software triggers are refused.
    mode.mode(1);
    mode.source(2);
    camera.SetTriggerMode(mode);
    EXPECT_EQ(camera.GetTriggerMode().source(), 2u);
    EXPECT_EQ(ThrownType([&] { camera.FireSoftwareTrigger(false); }), M::ErrorType::TriggerFailed);
    // The return value tells whether a trigger was taken. Pin 1 is not the chosen source and gives
    // 0; pin 2 gives 1 and produces frame 10.
    EXPECT_EQ(Sim::FireExternalTrigger(nativeGuid, 1), 0u);
    EXPECT_EQ(Sim::FireExternalTrigger(nativeGuid, 2), 1u);
    camera.RetrieveBuffer(image);
    EXPECT_EQ(image.blockId(), 10u);
    EXPECT_EQ(ThrownType([&] { camera.RetrieveBuffer(image); }), M::ErrorType::Timeout);
    camera.StopCapture();

    mode.mode(3);
    EXPECT_EQ(ThrownType([&] { camera.SetTriggerMode(mode); }), M::ErrorType::InvalidParameter);
    // Mode 3 is missing from the mode mask, so the request is refused as a whole and mode 1 from
    // before is still in force.
    EXPECT_EQ(camera.GetTriggerMode().mode(), 1u);
}

TEST_F(Controls, StrobesFireWithEachExposureAndGpioDirectionsAreKept) {
    M::StrobeControl strobe;
    strobe.source(1);
    strobe.onOff(true);
    strobe.polarity(1);
    strobe.delay(0.5f);
    strobe.duration(2.0f);
    camera.SetStrobe(strobe);
    const M::StrobeControl got = camera.GetStrobe(1);
    EXPECT_TRUE(got.onOff());
    EXPECT_EQ(got.polarity(), 1u);
    EXPECT_FLOAT_EQ(got.delay(), 0.5f);
    EXPECT_FLOAT_EQ(got.duration(), 2.0f);
    EXPECT_FALSE(camera.GetStrobe(0).onOff());
    EXPECT_TRUE(camera.GetStrobeInfo(3).present());
    // Sources run from 0 to 3, so 4 is the first without a strobe.
    EXPECT_EQ(ThrownType([&] { camera.GetStrobeInfo(4); }), M::ErrorType::StrobeFailed);
    // Only the duration changes from the accepted strobe, so the refusal can only be due to its
    // length. The accepted setting stays and fires during the capture below.
    strobe.duration(100.0f);
    EXPECT_EQ(ThrownType([&] { camera.SetStrobe(strobe); }), M::ErrorType::InvalidParameter);

    StartBuffered();
    ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 4), 4u);
    camera.StopCapture();
    // One pulse per exposure on the enabled source, and none on source 0, which was read as off
    // above.
    EXPECT_EQ(Sim::StrobePulses(nativeGuid, 1), 4u);
    EXPECT_EQ(Sim::StrobePulses(nativeGuid, 0), 0u);

    // All four pins are set before the first is read back, so a call that disturbed a neighbouring
    // pin would be found.
    for (uint32_t pin = 0; pin < 4; ++pin) {
        camera.SetGPIOPinDirection(pin, pin % 2);
    }
    for (uint32_t pin = 0; pin < 4; ++pin) {
        EXPECT_EQ(camera.GetGPIOPinDirection(pin), pin % 2);
    }
    // Pin 0 is the top bit, so direction 1 on pins 1 and 3 is 0x40000000 | 0x10000000.
    EXPECT_EQ(camera.ReadRegister(0x1800), 0x50000000u);
    EXPECT_EQ(ThrownType([&] { camera.SetGPIOPinDirection(4, 1); }),
              M::ErrorType::InvalidParameter);
}

TEST_F(Controls, LutGeometryBanksAndChannels) {
    const M::LutData lut = camera.GetLUTInfo();
    EXPECT_TRUE(lut.supported());
    EXPECT_FALSE(lut.enabled());
    EXPECT_EQ(lut.numBanks(), 2u);
    EXPECT_EQ(lut.numChannels(), 3u);
    EXPECT_EQ(lut.inputBitDepth(), 8u);
    EXPECT_EQ(lut.numEntries(), 256u);
    bool readable = false, writable = false;
    camera.GetLUTBankInfo(1, readable, writable);
    EXPECT_TRUE(readable && writable);
    camera.SetActiveLUTBank(1);
    EXPECT_EQ(camera.GetActiveLUTBank(), 1u);
    // One repeated value that differs from the zeros in the receiving vector, so matching contents
    // must have been written to the camera and read back.
    std::vector<uint32_t> entries(256, 7);
    camera.SetLUTChannel(1, 2, 256, entries);
    std::vector<uint32_t> back(256, 0);
    camera.GetLUTChannel(1, 2, 10, back);  // asks for all 256
    EXPECT_EQ(back, entries);
    // Entries are eight bits wide, so 256 is one too large. A single bad entry is enough to refuse
    // the whole channel.
    entries[0] = 256;
    EXPECT_EQ(ThrownType([&] { camera.SetLUTChannel(0, 0, 256, entries); }),
              M::ErrorType::InvalidParameter);
    EXPECT_EQ(ThrownType([&] { camera.SetActiveLUTBank(2); }), M::ErrorType::InvalidParameter);
    // Here the count is larger than the vector that should supply it. This is caught as
    // std::invalid_argument, not as one of the library's error types.
    EXPECT_THROW(camera.SetLUTChannel(0, 0, 257, entries), std::invalid_argument);
}

// Every kept setting comes back from a memory channel; channel 0 is the factory set; channels
// survive an unplug and replug of the same camera.
TEST_F(Controls, MemoryChannelsKeepEverySetting) {
    EXPECT_EQ(camera.GetMemoryChannelInfo(), 2u);
    // Derives a whole set of settings from one number so that two sets differ throughout: 3
    // switches trigger and table on and uses source and pin 3, while 6 switches both off and uses
    // source and pin 2. What one call switches on for its own source or pin is not undone by the
    // next.
    auto change = [&](uint32_t k) {
        camera.SetProperty(Prop(PropertyType::Gain, 10 + k));
        camera.SetProperty(Prop(PropertyType::Brightness, 20 + k));
        camera.SetProperty(Prop(PropertyType::WhiteBalance, 300 + k, 400 + k));
        camera.SetProperty(Prop(PropertyType::Gamma, 150 + k));
        M::TriggerMode t;
        t.onOff(k % 2 == 1);
        t.source(k % 4);
        t.parameter(k);
        camera.SetTriggerMode(t);
        M::StrobeControl s;
        s.source(k % 4);
        s.onOff(true);
        s.duration(0.01f * k);
        camera.SetStrobe(s);
        camera.SetGPIOPinDirection(k % 4, 1);
        std::vector<uint32_t> lut(256, k);
        camera.SetLUTChannel(0, 1, 256, lut);
        camera.EnableLUT(k % 2 == 1);
    };
    // Collects the kept settings into one vector to compare at once. The block covers 0x100 words,
    // offsets 0x800 to 0xBFC; the changed LUT channel and the registers that lie outside the block
    // are added one by one.
    auto snapshot = [&] {
        std::vector<uint32_t> all(0x100);
        camera.ReadRegisterBlock(0xFFFF, 0xF0F00800, all);
        std::vector<uint32_t> lut(256);
        camera.GetLUTChannel(0, 1, 256, lut);
        all.insert(all.end(), lut.begin(), lut.end());
        for (uint32_t a : {0x1800u, 0x1904u, 0x1600u, 0x1604u, 0x1608u, 0x160Cu}) {
            all.push_back(camera.ReadRegister(a));
        }
        return all;
    };
    // Read before the first change, as this is the reference for channel 0 and for the replugged
    // camera.
    const auto factory = snapshot();
    change(3);
    const auto three = snapshot();
    camera.SaveToMemoryChannel(1);
    EXPECT_EQ(camera.GetMemoryChannel(), 1u);
    change(6);
    // Makes sure the camera has really moved away from the saved state; otherwise the restore that
    // follows would prove nothing.
    EXPECT_NE(snapshot(), three);
    camera.RestoreFromMemoryChannel(1);
    EXPECT_EQ(snapshot(), three);
    camera.RestoreFromMemoryChannel(0);
    EXPECT_EQ(snapshot(), factory);
    // Channel 2 exists but is empty, which is Failed. Channel 3 does not exist, and channel 0
    // cannot be overwritten, so both of those are InvalidParameter.
    EXPECT_EQ(ThrownType([&] { camera.RestoreFromMemoryChannel(2); }), M::ErrorType::Failed)
        << "never saved";
    EXPECT_EQ(ThrownType([&] { camera.SaveToMemoryChannel(0); }), M::ErrorType::InvalidParameter);
    EXPECT_EQ(ThrownType([&] { camera.RestoreFromMemoryChannel(3); }),
              M::ErrorType::InvalidParameter);

    camera.Disconnect();
    ASSERT_TRUE(Sim::Unplug(nativeGuid));
    // The serial number is what makes it the same camera again and brings its saved channels back.
    // The identifier contains a plug counter and is new, so nativeGuid has to be replaced before
    // connecting.
    nativeGuid = Plug(kSerial);
    camera.Connect(ToManaged(nativeGuid));
    EXPECT_EQ(snapshot(), factory) << "a replugged camera starts at the factory settings";
    camera.RestoreFromMemoryChannel(1);
    EXPECT_EQ(snapshot(), three);
}

TEST_F(Controls, RegistersByOffsetAndByFullAddress) {
    EXPECT_EQ(M::ManagedCameraBase::GetRegisterString(0x81C), "SHUTTER");
    EXPECT_EQ(M::ManagedCameraBase::GetRegisterString(0x51C), "SHUTTER_INQ");
    EXPECT_EQ(M::ManagedCameraBase::GetRegisterString(0x830), "TRIGGER_MODE");
    EXPECT_EQ(M::ManagedCameraBase::GetRegisterString(0x1800), "GPIO_DIRECTION");
    EXPECT_EQ(M::ManagedCameraBase::GetRegisterString(0x1078), "ABS_VALUE_SHUTTER");
    EXPECT_NE(M::ManagedCameraBase::GetRegisterString(0x3FFF0).find("unknown register 0x3FFF0"),
              std::string::npos);

    camera.SetProperty(Prop(PropertyType::Shutter, 321));
    // Filled with a marker so that a word the block read failed to write would not pass for a
    // register value.
    std::vector<uint32_t> block(2, 0xdead);
    // The block address is split into an upper and a lower part. The lower one is the command base
    // 0xF0F00000 plus the offset, here 0x81C, and the second word is the next register, 0x820.
    camera.ReadRegisterBlock(0xFFFF, 0xF0F0081C, block);
    EXPECT_EQ(block[0], camera.ReadRegister(0x81C));
    EXPECT_EQ(block[1], camera.ReadRegister(0x820));
    const std::vector<uint32_t> write = {(1u << 31) | 55u};
    camera.WriteRegisterBlock(0xFFFF, 0xF0F00820, write);
    EXPECT_EQ(camera.GetProperty(PropertyType::Gain).valueA(), 55u);
    camera.WriteRegister(0x000, 1u << 31);  // INITIALIZE: the factory settings
    EXPECT_EQ(camera.GetProperty(PropertyType::Gain).valueA(), 0u);
    EXPECT_EQ(camera.GetProperty(PropertyType::Shutter).valueA(), 10u);
    // The reset just cleared the gain, so 55 is written again. The last check of this test needs
    // it as the value a failed write must leave in place.
    camera.WriteRegisterBlock(0xFFFF, 0xF0F00820, write);
    EXPECT_EQ(camera.ReadRegister(0x614), 0u) << "ISO_EN: not streaming";
    StartBuffered();
    EXPECT_EQ(camera.ReadRegister(0x614), 1u << 31);
    camera.StopCapture();
    EXPECT_EQ(camera.ReadRegister(0x400) & 0xf, 2u) << "BASIC_FUNC_INQ: two user channels";
    EXPECT_EQ(camera.ReadRegister(0x404), 0xF39D0000u) << "FEATURE_HI_INQ: 0-3, 6-8, 11-13, 15";
    EXPECT_EQ(camera.ReadRegister(0x408), 0xE0000000u) << "FEATURE_LO_INQ: zoom, pan, tilt";

    Sim::Fault f;
    f.operation = Sim::Operation::SessionReadMemory;
    Sim::InjectFault(f);
    // Known contents for a read that is going to fail: the caller's vector has to keep them.
    std::vector<uint32_t> kept = {1, 2, 3};
    EXPECT_EQ(ThrownType([&] { camera.ReadRegisterBlock(0xFFFF, 0xF0F00800, kept); }),
              M::ErrorType::ReadRegisterFailed);
    EXPECT_EQ(kept, (std::vector<uint32_t>{1, 2, 3}));
    // These faults carry no error of their own. A fault in the write path then surfaces as
    // WriteRegisterFailed, as the one in the read path did as ReadRegisterFailed.
    f.operation = Sim::Operation::SessionWriteRegister;
    Sim::InjectFault(f);
    EXPECT_EQ(ThrownType([&] { camera.SetProperty(Prop(PropertyType::Gain, 9)); }),
              M::ErrorType::WriteRegisterFailed);
    EXPECT_EQ(camera.GetProperty(PropertyType::Gain).valueA(), 55u);
}

TEST_F(Controls, BroadcastReachesEveryConnectedCamera) {
    const Orlex::VelGuid second = Plug(7700002);
    M::ManagedCamera other;
    other.Connect(ToManaged(second));
    camera.SetProperty(Prop(PropertyType::Gain, 100), true);
    EXPECT_EQ(other.GetProperty(PropertyType::Gain).valueA(), 100u);
    // Without the broadcast flag only the camera itself changes, so the two now differ and the
    // other one's 100 shows it was left alone.
    camera.SetProperty(Prop(PropertyType::Gain, 50), false);
    EXPECT_EQ(camera.GetProperty(PropertyType::Gain).valueA(), 50u);
    EXPECT_EQ(other.GetProperty(PropertyType::Gain).valueA(), 100u);
    // Sent from the other camera this time, so broadcasting is shown to work in both directions
    // and for raw registers as well as properties.
    other.WriteRegister(0x800, (1u << 31) | 33u, true);
    EXPECT_EQ(camera.GetProperty(PropertyType::Brightness).valueA(), 33u);
    other.SetGPIOPinDirection(2, 1, true);
    EXPECT_EQ(camera.GetGPIOPinDirection(2), 1u);
    other.Disconnect();
    camera.SetProperty(Prop(PropertyType::Gain, 70), true);  // a disconnected camera is skipped
    EXPECT_EQ(camera.GetProperty(PropertyType::Gain).valueA(), 70u);
}

// Every control operation meets its injected fault as OrxException and changes nothing.
struct FaultCase {
    // Pairs a simulated operation with a wrapper call that runs into it.
    Sim::Operation operation;
    std::function<void(M::ManagedCamera&)> call;
};

TEST_F(Controls, InjectedFaultsArriveAsOrxExceptionAndChangeNothing) {
    using O = Sim::Operation;
    // These buffers and records outlive the table, whose functions hold references to them.
    std::vector<uint32_t> lut(256, 1);
    std::vector<uint32_t> words(4, 0);
    M::CameraProperty gain = Prop(PropertyType::Gain, 99);
    M::TriggerMode trigger;
    trigger.onOff(true);
    trigger.source(7);
    M::StrobeControl strobe;
    strobe.onOff(true);
    const FaultCase table[] = {
        {O::CameraGetPropertyInfo, [](auto& c) { c.GetPropertyInfo(PropertyType::Gain); }},
        {O::CameraGetProperty, [](auto& c) { c.GetProperty(PropertyType::Gain); }},
        {O::CameraSetProperty, [&](auto& c) { c.SetProperty(gain); }},
        {O::CameraGetGPIOPinDirection, [](auto& c) { c.GetGPIOPinDirection(0); }},
        {O::CameraSetGPIOPinDirection, [](auto& c) { c.SetGPIOPinDirection(0, 1); }},
        {O::CameraGetTriggerModeInfo, [](auto& c) { c.GetTriggerModeInfo(); }},
        {O::CameraGetTriggerMode, [](auto& c) { c.GetTriggerMode(); }},
        {O::CameraSetTriggerMode, [&](auto& c) { c.SetTriggerMode(trigger); }},
        {O::CameraFireSoftwareTrigger, [](auto& c) { c.FireSoftwareTrigger(false); }},
        {O::CameraGetTriggerDelayInfo, [](auto& c) { c.GetTriggerDelayInfo(); }},
        {O::CameraGetTriggerDelay, [](auto& c) { c.GetTriggerDelay(); }},
        {O::CameraSetTriggerDelay,
         [&](auto& c) { c.SetTriggerDelay(Prop(PropertyType::TriggerDelay, 5)); }},
        {O::CameraGetStrobeInfo, [](auto& c) { c.GetStrobeInfo(0); }},
        {O::CameraGetStrobe, [](auto& c) { c.GetStrobe(0); }},
        {O::CameraSetStrobe, [&](auto& c) { c.SetStrobe(strobe); }},
        {O::CameraGetLUTInfo, [](auto& c) { c.GetLUTInfo(); }},
        {O::CameraGetLUTBankInfo,
         [](auto& c) {
             bool r, w;
             c.GetLUTBankInfo(0, r, w);
         }},
        {O::CameraGetActiveLUTBank, [](auto& c) { c.GetActiveLUTBank(); }},
        {O::CameraSetActiveLUTBank, [](auto& c) { c.SetActiveLUTBank(1); }},
        {O::CameraEnableLUT, [](auto& c) { c.EnableLUT(true); }},
        {O::CameraGetLUTChannel, [&](auto& c) { c.GetLUTChannel(0, 0, 256, lut); }},
        {O::CameraSetLUTChannel, [&](auto& c) { c.SetLUTChannel(0, 0, 256, lut); }},
        {O::CameraGetMemoryChannel, [](auto& c) { c.GetMemoryChannel(); }},
        {O::CameraSaveToMemoryChannel, [](auto& c) { c.SaveToMemoryChannel(1); }},
        {O::CameraRestoreFromMemoryChannel, [](auto& c) { c.RestoreFromMemoryChannel(0); }},
        {O::CameraGetMemoryChannelInfo, [](auto& c) { c.GetMemoryChannelInfo(); }},
        {O::CameraWriteRegister, [](auto& c) { c.WriteRegister(0x820, (1u << 31) | 7u); }},
        {O::CameraReadRegister, [](auto& c) { c.ReadRegister(0x820); }},
        {O::CameraWriteRegisterBlock,
         [&](auto& c) { c.WriteRegisterBlock(0xFFFF, 0xF0F00800, words); }},
        {O::CameraReadRegisterBlock,
         [&](auto& c) { c.ReadRegisterBlock(0xFFFF, 0xF0F00800, words); }},
    };
    camera.SetTriggerMode(trigger);  // so that FireSoftwareTrigger would act
    for (const FaultCase& fc : table) {
        SCOPED_TRACE(static_cast<int>(fc.operation));
        // Must be read before the fault is injected. The snapshot uses ReadRegisterBlock itself,
        // so in that operation's row it would otherwise take the fault meant for the call under
        // test.
        std::vector<uint32_t> before(0x400);
        camera.ReadRegisterBlock(0xFFFF, 0xF0F00000, before);
        Sim::Fault f;
        f.operation = fc.operation;
        f.device = nativeGuid;
        f.error = Orlex::Error(Orlex::ErrorType::LowLevelFailure, "injected", "sim", 1, "today");
        Sim::InjectFault(f);
        EXPECT_EQ(ThrownType([&] { fc.call(camera); }), M::ErrorType::LowLevelFailure);
        // Shows that the call met the fault and did not fail for some other reason. It also means
        // that the second snapshot cannot run into it.
        EXPECT_EQ(Sim::PendingFaults(), 0u);
        std::vector<uint32_t> after(0x400);
        camera.ReadRegisterBlock(0xFFFF, 0xF0F00000, after);
        EXPECT_EQ(before, after);
    }
}

// Settings change while a callback capture runs on the stream thread (run under TSan too).
TEST_F(Controls, SettingsChangeDuringCapture) {
    camera.Disconnect();
    // The pacing is changed between two connections. From here on the stream delivers frames by
    // itself, without ProduceFrames.
    Sim::SetStreamPacing(nativeGuid, Sim::StreamPacing::AsFastAsPossible);
    camera.Connect(ToManaged(nativeGuid));
    // Atomic because the callback counts on the stream thread while this thread reads the count.
    std::atomic<uint32_t> frames{0};
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage>) { ++frames; });
    for (uint32_t k = 0; k < 200; ++k) {
        // All values stay within range over the 200 rounds: gain runs from 0 to 199, red from 400
        // to 599 and blue from 600 down to 401. A refusal would therefore be a real error.
        camera.SetProperty(Prop(PropertyType::Gain, k % 480));
        camera.SetProperty(Prop(PropertyType::WhiteBalance, 400 + k, 600 - k));
        (void)camera.GetProperty(PropertyType::Shutter);
    }
    // The settings may be through before many frames have arrived. Waiting for 20 ensures the
    // capture really ran, and yielding leaves the processor to the stream thread.
    while (frames.load() < 20) {
        std::this_thread::yield();
    }
    camera.StopCapture();
    EXPECT_EQ(camera.GetProperty(PropertyType::Gain).valueA(), 199u);
}

}  // namespace

namespace {

// The frame period is the lowest rate's: the camera's, the FrameRate property's when on, and
// 1 / shutter. Time stamps advance by it, whatever the pacing.
TEST_F(Controls, FrameRateAndShutterPaceTheStream) {
    // One combination of limits and the frame period it should give. The fps field counts only
    // when frameRateOn is set.
    struct Case {
        const char* name;
        bool frameRateOn;
        float fps;
        uint32_t shutter;
        double periodUs;
    };
    const Case table[] = {
        {"camera rate", false, 0.0f, 10, 1e6 / 30.0},
        {"frame rate property", true, 10.0f, 10, 1e5},
        {"long shutter", false, 0.0f, 4000, 40000.0},
        {"shutter below the property", true, 20.0f, 4000, 50000.0},
    };
    // The longest of the periods wins. A shutter of 4000 is 40 ms and beats the camera's 33.3 ms,
    // but 20 fps asks for 50 ms and beats both. In the first row shutter 10 is only 0.1 ms and has
    // no influence.
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        camera.RestoreFromMemoryChannel(0);
        // Switched off, the property must have no effect whatever value it carries. Switched on,
        // the absolute value replaces the 4095.
        M::CameraProperty fr = Prop(PropertyType::FrameRate, 4095, 0, c.frameRateOn);
        if (c.frameRateOn) {
            fr.absControl(true);
            fr.absValue(c.fps);
        }
        camera.SetProperty(fr);
        camera.SetProperty(Prop(PropertyType::Shutter, c.shutter));
        StartBuffered();
        // Three frames give two intervals, so a period that was right only for the first step
        // would be noticed.
        ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 3), 3u);
        M::ManagedImage image;
        std::vector<double> us;
        for (int i = 0; i < 3; ++i) {
            camera.RetrieveBuffer(image);
            const M::TimeStamp t = image.timeStamp();
            us.push_back(double(t.seconds()) * 1e6 + t.microSeconds());
        }
        camera.StopCapture();
        // Time stamps are whole microseconds, so a difference can be off by rounding; 2
        // microseconds allows for that.
        EXPECT_NEAR(us[1] - us[0], c.periodUs, 2.0);
        EXPECT_NEAR(us[2] - us[1], c.periodUs, 2.0);
    }
}

}  // namespace

namespace {

// The enabled values are stamped big-endian from byte 0, in the listed order, and the metadata
// of that very frame carries them; a value not enabled reads 0.
TEST_F(Controls, EmbeddedImageInformationOfTheVeryFrame) {
    M::EmbeddedImageInfo info = camera.GetEmbeddedImageInfo();
    EXPECT_TRUE(info.ROIPosition().available());
    EXPECT_FALSE(info.gain().onOff());
    info.timestamp().onOff(true);
    info.gain().onOff(true);
    info.whiteBalance().onOff(true);
    info.frameCounter().onOff(true);
    info.strobePattern().onOff(true);
    info.GPIOPinState().onOff(true);
    camera.SetEmbeddedImageInfo(info);
    EXPECT_EQ(camera.ReadRegister(0x1914), 0xC7800000u) << "bits 0, 1, 5, 6, 7, 8";
    // The stamped words are compared with these settings, so gain, strobe and pin direction are
    // given values that differ from the factory's before the capture starts.
    camera.SetProperty(Prop(PropertyType::Gain, 200));
    M::StrobeControl strobe;
    strobe.source(2);
    strobe.onOff(true);
    camera.SetStrobe(strobe);
    camera.SetGPIOPinDirection(2, 1);
    StartBuffered();
    ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 2), 2u);
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    // The second retrieval overwrites the first, so the checks below concern frame 2. A counter
    // taken from the wrong frame would read 1.
    camera.RetrieveBuffer(image);
    camera.StopCapture();
    const M::ImageMetadata md = image.imageMetadata();
    const M::TimeStamp ts = image.timeStamp();
    // Packs the three cycle fields the way the stamp does: seconds from bit 25, count from bit 12
    // and offset in the low twelve bits.
    const uint32_t cycle = ts.cycleSeconds() << 25 | ts.cycleCount() << 12 | ts.cycleOffset();
    // The order is that of the stamps in the image, since the loop below uses the same array by
    // position. The last two are 1 << 2 because strobe source 2 is on and pin 2 is set to
    // direction 1.
    const uint32_t words[] = {
        cycle,  camera.ReadRegister(0x820), camera.ReadRegister(0x80C), image.blockId(), 1u << 2,
        1u << 2};
    EXPECT_EQ(md.embeddedTimeStamp(), words[0]);
    EXPECT_EQ(md.embeddedGain(), words[1]);
    EXPECT_EQ(md.embeddedWhiteBalance(), words[2]);
    EXPECT_EQ(md.embeddedFrameCounter(), 2u);
    EXPECT_EQ(md.embeddedStrobePattern(), words[4]);
    EXPECT_EQ(md.embeddedGPIOPinState(), words[5]);
    EXPECT_EQ(md.embeddedShutter(), 0u);
    EXPECT_EQ(md.embeddedBrightness(), 0u);
    EXPECT_EQ(md.embeddedROIPosition(), 0u);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint8_t* p = image.data() + 4 * i;
        // The bytes are put together by hand, most significant first, so the result does not
        // depend on the byte order of the machine running the test.
        EXPECT_EQ(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3],
                  words[i])
            << i;
    }
    // Past the 24 stamped bytes (row 0 and the start of row 1) the scene through the model.
    EXPECT_EQ(image.data()[2 * image.stride() + 5],
              Sim::ExpectedPixel(nativeGuid, image.blockId(), 2, 5));
    info.ROIPosition().onOff(false);
    // Clearing the register switches all the values off at once, and the wrapper has to see a
    // change that was made without it.
    camera.WriteRegister(0x1914, 0);
    EXPECT_FALSE(camera.GetEmbeddedImageInfo().gain().onOff());
}

TEST_F(Controls, EmbeddedImageInformationFaults) {
    for (auto op :
         {Sim::Operation::CameraGetEmbeddedImageInfo, Sim::Operation::CameraSetEmbeddedImageInfo}) {
        Sim::Fault f;
        f.operation = op;
        f.error = Orlex::Error(Orlex::ErrorType::LowLevelFailure, "injected", "sim", 1, "today");
        Sim::InjectFault(f);
        M::EmbeddedImageInfo info;
        info.gain().onOff(true);
        EXPECT_EQ(ThrownType([&] {
                      if (op == Sim::Operation::CameraGetEmbeddedImageInfo) {
                          camera.GetEmbeddedImageInfo();
                      } else {
                          camera.SetEmbeddedImageInfo(info);
                      }
                  }),
                  M::ErrorType::LowLevelFailure);
        // Checked after both operations: neither a failed read nor a failed write of the settings
        // may leave a flag switched on.
        EXPECT_EQ(camera.ReadRegister(0x1914), 0u);
    }
}

}  // namespace

namespace {

// Wall clock time since the epoch in microseconds, to be compared with the time stamps of the
// camera and its statistics.
int64_t MicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_F(Controls, CycleTimeIsTheCameraClock) {
    // Reading the clock on both sides of the call gives an interval the camera's time must fall
    // into, with no need for a tolerance.
    const int64_t before = MicrosNow();
    const M::TimeStamp t = camera.GetCycleTime();
    const int64_t after = MicrosNow();
    const int64_t us = t.seconds() * 1000000 + t.microSeconds();
    EXPECT_GE(us, before);
    EXPECT_LE(us, after);
    // The cycle fields repeat the same instant in bus units. Seconds wrap at 128, a cycle lasts
    // 125 microseconds, so 1000 microseconds is cycle 8, and a cycle has 3072 ticks.
    EXPECT_EQ(t.cycleSeconds(), uint32_t(t.seconds() % 128));
    EXPECT_EQ(t.cycleCount(), t.microSeconds() / 125);
    EXPECT_LT(t.cycleOffset(), 3072u);
}

// The statistics count what the stream dropped and the register accesses that failed, and
// ResetStats clears the counters; the readings are the camera's.
TEST_F(Controls, StatisticsCountDropsAndFailuresUntilReset) {
    M::OrxConfig config = camera.GetConfiguration();
    // With two buffers and nobody retrieving, the third frame already finds no room. Five frames
    // therefore mean three drops.
    config.numBuffers(2);
    config.grabMode(M::GrabMode::BufferFrames);
    camera.SetConfiguration(config);
    camera.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 5), 5u);  // 2 buffered, 3 with no buffer
    camera.StopCapture();
    Sim::Fault f;
    f.operation = Sim::Operation::SessionReadRegister;
    // Two read failures are queued and used up in order: one by the raw register read, one by
    // GetProperty, which reads a register as well. Both count in the statistics.
    f.count = 2;
    Sim::InjectFault(f);
    EXPECT_EQ(ThrownType([&] { camera.ReadRegister(0x820); }), M::ErrorType::ReadRegisterFailed);
    EXPECT_EQ(ThrownType([&] { camera.GetProperty(PropertyType::Gain); }),
              M::ErrorType::ReadRegisterFailed);
    f.operation = Sim::Operation::SessionWriteRegister;
    f.count = 1;
    Sim::InjectFault(f);
    EXPECT_EQ(ThrownType([&] { camera.WriteRegister(0x820, 1u << 31); }),
              M::ErrorType::WriteRegisterFailed);

    const int64_t before = MicrosNow();
    M::CameraStats s = camera.GetStats();
    EXPECT_EQ(s.imageDropped(), 3u);
    EXPECT_EQ(s.imageDriverDropped(), 3u);
    EXPECT_EQ(s.imageCorrupt(), 0u);
    EXPECT_EQ(s.regReadFailed(), 2u);
    EXPECT_EQ(s.regWriteFailed(), 1u);
    EXPECT_TRUE(s.cameraPowerUp());
    EXPECT_EQ(s.temperature(), camera.GetProperty(PropertyType::Temperature).valueA());
    ASSERT_EQ(s.numVoltages(), 1u);
    EXPECT_FLOAT_EQ(s.cameraVoltages().at(0), 5.0f);
    ASSERT_EQ(s.numCurrents(), 1u);
    EXPECT_LT(s.timeSinceInitialization(), 600u);
    // One microsecond is allowed for rounding between the two clocks' readings.
    EXPECT_GE(s.timeStamp().seconds() * 1000000 + s.timeStamp().microSeconds(), before - 1);

    // The counters are known to be above 0 from the checks before, so finding 0 afterwards is the
    // work of the reset.
    camera.ResetStats();
    s = camera.GetStats();
    EXPECT_EQ(s.imageDropped(), 0u);
    EXPECT_EQ(s.regReadFailed(), 0u);
    EXPECT_EQ(s.regWriteFailed(), 0u);

    // Runs after the counters were checked, so these failures cannot disturb the expected numbers.
    for (auto op : {Sim::Operation::CameraGetCycleTime, Sim::Operation::CameraGetStats,
                    Sim::Operation::CameraResetStats}) {
        Sim::Fault g;
        g.operation = op;
        g.error = Orlex::Error(Orlex::ErrorType::LowLevelFailure, "injected", "sim", 1, "today");
        Sim::InjectFault(g);
        EXPECT_EQ(ThrownType([&] {
                      if (op == Sim::Operation::CameraGetCycleTime) {
                          camera.GetCycleTime();
                      } else if (op == Sim::Operation::CameraGetStats) {
                          camera.GetStats();
                      } else {
                          camera.ResetStats();
                      }
                  }),
                  M::ErrorType::LowLevelFailure);
    }
}

}  // namespace

namespace {

TEST_F(Controls, WrapperEdgeCases) {
    // The trigger delay's records carry the type the library writes.
    EXPECT_EQ(camera.GetTriggerDelayInfo().type(), PropertyType::TriggerDelay);
    M::CameraProperty delay = Prop(PropertyType::Brightness, 250);  // the type is not the key
    // The wrong type is passed on purpose: the call writes the trigger delay whatever the record
    // says. If the type were followed, brightness would become 250, which the check further down
    // excludes.
    camera.SetTriggerDelay(delay);
    const M::CameraProperty got = camera.GetTriggerDelay();
    EXPECT_EQ(got.type(), PropertyType::TriggerDelay);
    EXPECT_EQ(got.valueA(), 250u);
    EXPECT_EQ(camera.ReadRegister(0x834) & 0xfff, 250u);
    EXPECT_EQ(camera.GetProperty(PropertyType::Brightness).valueA(), 0u);

    // Empty blocks reach the library with count 0 and change nothing.
    std::vector<uint32_t> none;
    camera.ReadRegisterBlock(0xFFFF, 0xF0F00800, none);
    camera.WriteRegisterBlock(0xFFFF, 0xF0F00800, none);
    // Presence and on with value 0, as from the factory: the empty write to this address did not
    // touch the register.
    EXPECT_EQ(camera.ReadRegister(0x800), (1u << 31) | (1u << 25));

    // Without a connection every control operation is refused.
    M::ManagedCamera empty;
    EXPECT_EQ(ThrownType([&] { empty.GetProperty(PropertyType::Gain); }),
              M::ErrorType::NotConnected);
    camera.Disconnect();
    EXPECT_EQ(ThrownType([&] { camera.SetProperty(Prop(PropertyType::Gain, 1)); }),
              M::ErrorType::NotConnected);
    // Only the connection was closed, not the device unplugged, so the old identifier still works
    // here. The unplug that follows takes the device away from a camera that is connected.
    camera.Connect(ToManaged(nativeGuid));
    ASSERT_TRUE(Sim::Unplug(nativeGuid));
    EXPECT_EQ(ThrownType([&] { camera.ReadRegister(0x820); }), M::ErrorType::NotConnected);
}

}  // namespace

namespace {

// Trigger mode 1 exposes for as long as the trigger is active: an external pulse of 0.5 ms is
// the exposure of shutter value 50, whatever the shutter says; the next frame is the shutter's.
TEST_F(Controls, TriggerModeOneExposesForThePulse) {
    // Gain 20 is 1 dB, enough to include the gain in the comparison without hiding the difference
    // between the two exposures.
    camera.SetProperty(Prop(PropertyType::Gain, 20));
    M::TriggerMode mode;
    mode.onOff(true);
    mode.source(0);
    mode.mode(1);
    camera.SetTriggerMode(mode);
    StartBuffered(1000);
    // 0.0005 s at 10 microseconds a step is a shutter value of 50. The second trigger has no pulse
    // length, so its frame falls back to the factory shutter of 10.
    ASSERT_EQ(Sim::FireExternalTrigger(nativeGuid, 0, 0.0005), 1u);
    ASSERT_EQ(Sim::FireExternalTrigger(nativeGuid, 0), 1u);
    // The values follow the order in which the triggers were fired, as frames are retrieved in
    // that order.
    for (uint32_t shutter : {50u, 10u}) {
        SCOPED_TRACE(shutter);
        M::ManagedImage image;
        camera.RetrieveBuffer(image);
        Model model;
        model.gain = 20;
        model.shutter = shutter;
        uint32_t wrong = 0;
        for (uint32_t r = 0; r < kRows; ++r) {
            for (uint32_t c = 0; c < kCols; ++c) {
                const uint8_t raw =
                    Sim::ScenePixel(Orlex::BayerTileFormat::RGGB, image.blockId(), r, c);
                wrong += image.data()[r * image.stride() + c] != model(raw, SiteOfRggb(r, c));
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
    camera.StopCapture();
}

}  // namespace

namespace {

// Builds Format7 settings for mode 0 with only region and pixel format to choose. Raw8 is the
// default because it is the one format the mode offers on this sensor.
M::Format7ImageSettings Region(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                               M::PixelFormat pf = M::PixelFormat::PixelFormatRaw8) {
    M::Format7ImageSettings s;
    s.mode(M::Mode::Mode0);
    s.offsetX(x);
    s.offsetY(y);
    s.width(w);
    s.height(h);
    s.pixelFormat(pf);
    return s;
}

TEST_F(Controls, Format7InfoAndValidation) {
    bool supported = false;
    const M::Format7Info info = camera.GetFormat7Info(M::Mode::Mode0, supported);
    EXPECT_TRUE(supported);
    EXPECT_EQ(info.maxWidth(), kCols);
    EXPECT_EQ(info.maxHeight(), kRows);
    EXPECT_EQ(info.offsetHStepSize(), 1u);
    EXPECT_EQ(info.imageHStepSize(), 2u);
    EXPECT_EQ(info.imageVStepSize(), 2u);
    EXPECT_EQ(info.pixelFormatBitField(), uint32_t(M::PixelFormat::PixelFormatRaw8));
    EXPECT_EQ(info.minPacketSize(), 4u);
    EXPECT_EQ(info.packetSize(), info.maxPacketSize());
    EXPECT_FLOAT_EQ(info.percentage(), 100.0f);
    camera.GetFormat7Info(M::Mode::Mode1, supported);
    EXPECT_FALSE(supported);

    struct Case {
        const char* name;
        M::Format7ImageSettings settings;
        bool valid;
    };
    // A region that would be valid in mode 0, so the mode alone is what gets it refused.
    M::Format7ImageSettings mode1 = Region(0, 0, 4, 2);
    mode1.mode(M::Mode::Mode1);
    // Offsets may be odd but sizes may not, as the steps of 1 and 2 above say. Both regions that
    // leave the sensor do so by 2 pixels: 14 + 8 is 22 of 20 columns, and 4 + 4 is 8 of 6 rows.
    const Case table[] = {
        {"full sensor", Region(0, 0, kCols, kRows), true},
        {"odd offsets", Region(3, 1, 8, 4), true},
        {"odd width", Region(0, 0, 7, 4), false},
        {"odd height", Region(0, 0, 8, 3), false},
        {"empty", Region(0, 0, 0, 2), false},
        {"beyond the right edge", Region(14, 0, 8, 2), false},
        {"beyond the bottom", Region(0, 4, 8, 4), false},
        {"mono on a colour sensor", Region(0, 0, 8, 4, M::PixelFormat::PixelFormatMono8), false},
        {"no such mode", mode1, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a call that did not write the flag
        // would fail.
        bool valid = !c.valid;
        const M::Format7PacketInfo packet = camera.ValidateFormat7Settings(c.settings, valid);
        EXPECT_EQ(valid, c.valid);
        // Packet sizes make sense only for a mode the camera has. They are also checked for
        // refused regions of mode 0, where they are filled in all the same.
        if (c.settings.mode() == M::Mode::Mode0) {
            EXPECT_EQ(packet.unitBytesPerPacket(), 4u);
            EXPECT_EQ(packet.maxBytesPerPacket(), info.maxPacketSize());
        }
        if (!c.valid) {
            EXPECT_EQ(ThrownType([&] { camera.SetFormat7Configuration(c.settings, 100.0f); }),
                      M::ErrorType::InvalidSettings);
        }
    }
    // Filled with a different region first, so the full sensor found afterwards must come from the
    // camera.
    M::Format7ImageSettings now = Region(1, 1, 2, 2);
    uint32_t packetSize = 0;
    float percent = 0;
    camera.GetFormat7Configuration(now, packetSize, percent);
    EXPECT_EQ(now.width(), kCols) << "refused settings changed nothing";
    EXPECT_EQ(now.offsetX(), 0u);
    // The type of the last argument picks the overload: 3u is a packet size in bytes, which has to
    // be a multiple of 4, while 0.0f is a percentage, which has to be above 0. The error types
    // differ accordingly.
    EXPECT_EQ(ThrownType([&] { camera.SetFormat7Configuration(Region(0, 0, 8, 4), 3u); }),
              M::ErrorType::InvalidPacketSize);
    EXPECT_EQ(ThrownType([&] { camera.SetFormat7Configuration(Region(0, 0, 8, 4), 0.0f); }),
              M::ErrorType::InvalidParameter);
}

// Image pixel (r, c) is the sensor's (r + offsetY, c + offsetX), and the image's Bayer tile is
// the one seen from that offset, for even and odd offsets.
TEST_F(Controls, Format7CropsTheSensorWithItsBayerPhase) {
    struct Case {
        uint32_t x, y;
        M::BayerTileFormat tile;
    };
    // An odd x shifts the pattern by a column and an odd y by a row. RGGB seen from column 1
    // starts with green and red, hence GRBG, and with both odd it starts on blue. Even offsets
    // such as 4, 2 leave it as it was.
    const Case table[] = {
        {0, 0, M::BayerTileFormat::RGGB}, {1, 0, M::BayerTileFormat::GRBG},
        {0, 1, M::BayerTileFormat::GBRG}, {1, 1, M::BayerTileFormat::BGGR},
        {4, 2, M::BayerTileFormat::RGGB}, {11, 1, M::BayerTileFormat::BGGR},
    };
    camera.SetProperty(Prop(PropertyType::WhiteBalance, 700, 300));  // red and blue sites differ
    for (const Case& c : table) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        camera.SetFormat7Configuration(Region(c.x, c.y, 8, 4), 100.0f);
        M::Format7ImageSettings now;
        uint32_t packetSize = 0;
        float percent = 0;
        camera.GetFormat7Configuration(now, packetSize, percent);
        EXPECT_EQ(now.offsetX(), c.x);
        EXPECT_EQ(now.offsetY(), c.y);
        EXPECT_EQ(now.width(), 8u);
        EXPECT_EQ(now.pixelFormat(), M::PixelFormat::PixelFormatRaw8);
        StartBuffered();
        // The region cannot be changed during a capture. The image size checked below shows that
        // the running stream kept its settings.
        EXPECT_EQ(ThrownType([&] { camera.SetFormat7Configuration(Region(0, 0, 8, 4), 100.0f); }),
                  M::ErrorType::IsochAlreadyStarted);
        ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 1), 1u);
        M::ManagedImage image;
        camera.RetrieveBuffer(image);
        camera.StopCapture();
        ASSERT_EQ(image.rows(), 4u);
        ASSERT_EQ(image.cols(), 8u);
        EXPECT_EQ(image.bayerTileFormat(), c.tile);
        Model model;
        model.wbOn = true;
        model.red = 700;
        model.blue = 300;
        uint32_t wrong = 0;
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t col = 0; col < 8; ++col) {
                // The scene and the filter site are looked up at the sensor position, offset
                // included, while ExpectedPixel takes the position in the image and applies the
                // region itself.
                const uint8_t raw = Sim::ScenePixel(Orlex::BayerTileFormat::RGGB, image.blockId(),
                                                    r + c.y, col + c.x);
                const uint8_t got = image.data()[r * image.stride() + col];
                wrong += got != model(raw, SiteOfRggb(r + c.y, col + c.x));
                wrong += got != Sim::ExpectedPixel(nativeGuid, image.blockId(), r, col);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
    // The region is a setting memory channels keep.
    camera.SaveToMemoryChannel(2);
    // Channel 2 holds the last row of the table, offset 11, 1 with 8 x 4 pixels. Restoring the
    // factory set in between makes sure that region is really loaded from the channel.
    camera.RestoreFromMemoryChannel(0);
    M::Format7ImageSettings now;
    uint32_t packetSize = 0;
    float percent = 0;
    camera.GetFormat7Configuration(now, packetSize, percent);
    EXPECT_EQ(now.width(), kCols);
    camera.RestoreFromMemoryChannel(2);
    camera.GetFormat7Configuration(now, packetSize, percent);
    EXPECT_EQ(now.offsetX(), 11u);
    EXPECT_EQ(now.width(), 8u);
    // The region's position is embedded information too.
    M::EmbeddedImageInfo embedded;
    embedded.ROIPosition().onOff(true);
    camera.SetEmbeddedImageInfo(embedded);
    StartBuffered();
    ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 1), 1u);
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    camera.StopCapture();
    // The horizontal offset is in the upper half of the word and the vertical one in the lower.
    EXPECT_EQ(image.imageMetadata().embeddedROIPosition(), 11u << 16 | 1u);
}

// The packet size sets the bandwidth: 8000 packets a second, so 8000 / packets per frame frames.
TEST_F(Controls, Format7PacketSizeLimitsTheFrameRate) {
    Sim::CameraSpec spec;
    spec.serialNumber = 7700009;
    spec.width = kCols;
    spec.height = kRows;  // 120 bytes a frame
    spec.frameRate = 2000;
    spec.pacing = Sim::StreamPacing::Manual;
    const Orlex::VelGuid fast = Sim::PlugCamera(spec);
    M::ManagedCamera cam;
    cam.Connect(ToManaged(fast));
    bool supported = false;
    // At 2000 frames a second there are 8000 / 2000 = 4 packets for a frame. 120 bytes over 4
    // packets is 30, rounded up to a multiple of 4: 32.
    EXPECT_EQ(cam.GetFormat7Info(M::Mode::Mode0, supported).maxPacketSize(), 32u);
    // A percentage of the largest packet, the packet size it turns into, and the period that
    // follows at 125 microseconds a packet. For 50 percent, 16 bytes need 8 packets for 120 bytes,
    // so 1000 microseconds; 10 percent gives the smallest packet of 4 and 30 packets.
    struct Case {
        float percent;
        uint32_t packet;
        double periodUs;
    };
    for (const Case& c :
         {Case{100.0f, 32, 500.0}, Case{50.0f, 16, 1000.0}, Case{10.0f, 4, 30 * 125.0}}) {
        SCOPED_TRACE(c.percent);
        cam.SetFormat7Configuration(Region(0, 0, kCols, kRows), c.percent);
        M::Format7ImageSettings now;
        uint32_t packetSize = 0;
        float percent = 0;
        cam.GetFormat7Configuration(now, packetSize, percent);
        EXPECT_EQ(packetSize, c.packet);
        M::OrxConfig config = cam.GetConfiguration();
        config.grabMode(M::GrabMode::BufferFrames);
        cam.SetConfiguration(config);
        cam.StartCapture();
        ASSERT_EQ(Sim::ProduceFrames(fast, 2), 2u);
        M::ManagedImage a, b;
        cam.RetrieveBuffer(a);
        cam.RetrieveBuffer(b);
        cam.StopCapture();
        const double ua = double(a.timeStamp().seconds()) * 1e6 + a.timeStamp().microSeconds();
        const double ub = double(b.timeStamp().seconds()) * 1e6 + b.timeStamp().microSeconds();
        EXPECT_NEAR(ub - ua, c.periodUs, 2.0);
    }
    // A smaller region needs fewer packets: 8 x 2 is 16 bytes, one packet of 16.
    cam.SetFormat7Configuration(Region(0, 0, 8, 2), 16u);
    EXPECT_EQ(cam.ReadRegister(0x3048), 1u) << "PACKET_PER_FRAME_INQ";
}

TEST_F(Controls, Format7FaultsChangeNothing) {
    using O = Sim::Operation;
    for (auto op : {O::CameraGetFormat7Info, O::CameraValidateFormat7Settings,
                    O::CameraGetFormat7Configuration, O::CameraSetFormat7Configuration}) {
        SCOPED_TRACE(static_cast<int>(op));
        Sim::Fault f;
        f.operation = op;
        f.error = Orlex::Error(Orlex::ErrorType::LowLevelFailure, "injected", "sim", 1, "today");
        Sim::InjectFault(f);
        // The four output variables start with recognisable values. A failing call must leave them
        // as they are, which the checks after it compare.
        M::Format7ImageSettings kept = Region(2, 2, 4, 2);
        bool flag = true;
        uint32_t size = 7;
        float percent = 7;
        EXPECT_EQ(ThrownType([&] {
                      switch (op) {
                          case O::CameraGetFormat7Info:
                              camera.GetFormat7Info(M::Mode::Mode0, flag);
                              break;
                          case O::CameraValidateFormat7Settings:
                              camera.ValidateFormat7Settings(kept, flag);
                              break;
                          case O::CameraGetFormat7Configuration:
                              camera.GetFormat7Configuration(kept, size, percent);
                              break;
                          default:
                              camera.SetFormat7Configuration(kept, 50.0f);
                      }
                  }),
                  M::ErrorType::LowLevelFailure);
        EXPECT_TRUE(flag);
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(kept.offsetX(), 2u);
        // The width is in the upper half and the height in the lower, so the full sensor reads
        // 0x00140006. The region of 4 x 2 passed to the failing calls would read 0x00040002.
        EXPECT_EQ(camera.ReadRegister(0x300C), kCols << 16 | kRows) << "IMAGE_SIZE unchanged";
    }
}

}  // namespace

namespace {

M::TimeStamp Stamp(M::ManagedImage& image) {
    return image.timeStamp();
}

// Compares all five fields, the wall clock time and the cycle time, so two stamps that agree to
// the microsecond but not in the cycle offset count as different.
bool SameStamp(const M::TimeStamp& a, const M::TimeStamp& b) {
    return a.seconds() == b.seconds() && a.microSeconds() == b.microSeconds() &&
           a.cycleSeconds() == b.cycleSeconds() && a.cycleCount() == b.cycleCount() &&
           a.cycleOffset() == b.cycleOffset();
}

// Frame k of every camera of a synchronised start carries the same time stamp and cycle time.
TEST_F(Controls, SyncStartSharesOneClock) {
    const Orlex::VelGuid secondGuid = Plug(7700003);
    M::ManagedCamera second;
    second.Connect(ToManaged(secondGuid));
    for (M::ManagedCamera* c : {&camera, &second}) {
        M::OrxConfig config = c->GetConfiguration();
        config.grabMode(M::GrabMode::BufferFrames);
        c->SetConfiguration(config);
    }
    // Started a little apart, ordinary captures stamp from their own starts.
    camera.StartCapture();
    // Far longer than the resolution of a time stamp, so the two starts cannot fall together by
    // chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    second.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 1), 1u);
    ASSERT_EQ(Sim::ProduceFrames(secondGuid, 1), 1u);
    M::ManagedImage a, b;
    camera.RetrieveBuffer(a);
    second.RetrieveBuffer(b);
    EXPECT_FALSE(SameStamp(Stamp(a), Stamp(b)));
    camera.StopCapture();
    second.StopCapture();

    // With callbacks on the first camera only: the second is polled.
    std::mutex mutex;
    std::vector<M::TimeStamp> called;
    // One entry per camera, in the order of the camera array. The empty function for the second
    // camera means that its frames are kept for RetrieveBuffer.
    const M::ImageEventCallback callbacks[] = {[&](std::shared_ptr<M::ManagedImage> image) {
                                                   std::lock_guard lock(mutex);
                                                   called.push_back(image->timeStamp());
                                               },
                                               M::ImageEventCallback()};
    M::ManagedCamera* const cams[] = {&camera, &second};
    int token = 0;
    const void* const data[] = {&token, &token};
    M::ManagedCamera::StartSyncCapture(2, cams, callbacks, data);
    // The frames are produced some time after the start and for one camera after the other. Equal
    // stamps can then only come from the common start, not from the moment of production.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ASSERT_EQ(Sim::ProduceFrames(nativeGuid, 3), 3u);
    ASSERT_EQ(Sim::ProduceFrames(secondGuid, 3), 3u);
    std::vector<M::TimeStamp> polled;
    for (int k = 0; k < 3; ++k) {
        second.RetrieveBuffer(b);
        polled.push_back(Stamp(b));
    }
    camera.StopCapture();
    second.StopCapture();
    // Fatal because the loop indexes three entries. The vector is read without the mutex, after
    // both captures have been stopped.
    ASSERT_EQ(called.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(SameStamp(called[k], polled[k])) << k;
    }

    // Refusals start nothing: a camera capturing already, and frame rates that differ.
    second.StartCapture();
    // The second camera is the one already capturing, so the first would be ready to start. It
    // must not be left streaming when the group is refused.
    EXPECT_EQ(ThrownType([&] { M::ManagedCamera::StartSyncCapture(2, cams); }),
              M::ErrorType::IsochSyncFailed);
    EXPECT_FALSE(Sim::IsStreaming(nativeGuid));
    second.StopCapture();
    M::CameraProperty fr = Prop(PropertyType::FrameRate, 2000);
    second.SetProperty(fr);
    EXPECT_EQ(ThrownType([&] { M::ManagedCamera::StartSyncCapture(2, cams, nullptr, data); }),
              M::ErrorType::IsochSyncFailed);
    EXPECT_FALSE(Sim::IsStreaming(nativeGuid));
    EXPECT_FALSE(Sim::IsStreaming(secondGuid));
    Sim::Fault f;
    f.operation = Sim::Operation::CameraStartSyncCapture;
    f.error = Orlex::Error(Orlex::ErrorType::LowLevelFailure, "injected", "sim", 1, "today");
    Sim::InjectFault(f);
    // Back to the factory frame rate, so the rates match again and the injected fault is the only
    // reason left to refuse. The fault belongs to another operation and is not used up by this
    // call.
    second.RestoreFromMemoryChannel(0);
    EXPECT_EQ(ThrownType([&] { M::ManagedCamera::StartSyncCapture(2, cams); }),
              M::ErrorType::LowLevelFailure);
    EXPECT_FALSE(Sim::IsStreaming(nativeGuid));
    M::ManagedCamera::StartSyncCapture(2, cams);  // the two-argument form
    EXPECT_TRUE(Sim::IsStreaming(nativeGuid) && Sim::IsStreaming(secondGuid));
    camera.StopCapture();
    second.StopCapture();
}

}  // namespace

namespace {

// Fixed video modes: the Y8 modes that fit the sensor, at the IIDC rates up to the camera's; a
// mode shows the sensor's centre (even offsets) as Mono8 at its rate.
TEST_F(Controls, FixedVideoModesCropTheSensorCentre) {
    using VM = M::VideoMode;
    using FR = M::FrameRate;
    // Larger than the fixture's sensor, chosen between the video modes: 640 x 480 and 800 x 600
    // fit into 1000 x 800, while 1024 x 768 is too wide although its height would fit.
    Sim::CameraSpec spec;
    spec.serialNumber = 7700011;
    spec.width = 1000;
    spec.height = 800;
    spec.pacing = Sim::StreamPacing::Manual;
    const Orlex::VelGuid guid = Sim::PlugCamera(spec);
    M::ManagedCamera cam;
    cam.Connect(ToManaged(guid));
    struct Info {
        VM mode;
        FR rate;
        bool supported;
    };
    // The rows vary one thing at a time: the rate, the size, the pixel format, and Format7, which
    // goes only with its own rate. 60 is refused because the camera runs at 30.
    for (const Info& i : {Info{VM::VideoMode640x480Y8, FR::FrameRate30, true},
                          Info{VM::VideoMode640x480Y8, FR::FrameRate1_875, true},
                          Info{VM::VideoMode640x480Y8, FR::FrameRate60, false},
                          Info{VM::VideoMode800x600Y8, FR::FrameRate15, true},
                          Info{VM::VideoMode1024x768Y8, FR::FrameRate15, false},
                          Info{VM::VideoMode640x480Yuv422, FR::FrameRate15, false},
                          Info{VM::VideoMode640x480Y16, FR::FrameRate15, false},
                          Info{VM::VideoModeFormat7, FR::FrameRateFormat7, true},
                          Info{VM::VideoModeFormat7, FR::FrameRate30, false}}) {
        EXPECT_EQ(cam.GetVideoModeAndFrameRateInfo(i.mode, i.rate), i.supported)
            << static_cast<int>(i.mode) << " at " << static_cast<int>(i.rate);
    }
    VM mode{};
    FR rate{};
    // Asked before any mode is set, so this shows that a camera starts out in Format7.
    cam.GetVideoModeAndFrameRate(mode, rate);
    EXPECT_EQ(mode, VM::VideoModeFormat7);
    EXPECT_EQ(rate, FR::FrameRateFormat7);

    cam.SetProperty(Prop(PropertyType::Gain, 40));
    cam.SetVideoModeAndFrameRate(VM::VideoMode640x480Y8, FR::FrameRate15);
    EXPECT_EQ(
        ThrownType([&] { cam.SetVideoModeAndFrameRate(VM::VideoMode640x480Y8, FR::FrameRate60); }),
        M::ErrorType::InvalidMode);
    cam.GetVideoModeAndFrameRate(mode, rate);
    EXPECT_EQ(mode, VM::VideoMode640x480Y8) << "a refused pair changes nothing";
    EXPECT_EQ(rate, FR::FrameRate15);
    M::Format7ImageSettings f7;
    uint32_t packet = 0;
    float percent = 0;
    // The region belongs to Format7. In a fixed mode there is none to report, and the call is
    // refused.
    EXPECT_EQ(ThrownType([&] { cam.GetFormat7Configuration(f7, packet, percent); }),
              M::ErrorType::NotInFormat7);

    M::OrxConfig config = cam.GetConfiguration();
    config.grabMode(M::GrabMode::BufferFrames);
    cam.SetConfiguration(config);
    cam.StartCapture();
    EXPECT_EQ(
        ThrownType([&] { cam.SetVideoModeAndFrameRate(VM::VideoMode800x600Y8, FR::FrameRate15); }),
        M::ErrorType::IsochAlreadyStarted);
    ASSERT_EQ(Sim::ProduceFrames(guid, 2), 2u);
    M::ManagedImage a, b;
    cam.RetrieveBuffer(a);
    cam.RetrieveBuffer(b);
    cam.StopCapture();
    ASSERT_EQ(b.rows(), 480u);
    ASSERT_EQ(b.cols(), 640u);
    EXPECT_EQ(b.pixelFormat(), M::PixelFormat::PixelFormatMono8);
    // Half of what the sensor has beyond the mode: (800 - 480) / 2 = 160 rows and (1000 - 640) / 2
    // = 180 columns. Both are even, so the crop starts on a red site.
    const uint32_t top = 160, left = 180;
    Model model;
    model.gain = 40;
    uint32_t wrong = 0;
    for (uint32_t r = 0; r < 480; ++r) {
        for (uint32_t c = 0; c < 640; ++c) {
            const uint8_t raw =
                Sim::ScenePixel(Orlex::BayerTileFormat::RGGB, b.blockId(), r + top, c + left);
            // The image is called Mono8 but its pixels are those of the filter sites, with no
            // colour interpolation, so the same model applies. The site is looked up at the sensor
            // position.
            wrong += b.data()[r * b.stride() + c] != model(raw, SiteOfRggb(r + top, c + left));
        }
    }
    EXPECT_EQ(wrong, 0u);
    const double ua = double(a.timeStamp().seconds()) * 1e6 + a.timeStamp().microSeconds();
    const double ub = double(b.timeStamp().seconds()) * 1e6 + b.timeStamp().microSeconds();
    EXPECT_NEAR(ub - ua, 1e6 / 15.0, 2.0);

    // The mode is a setting the memory channels keep; Format7 settings return to Format7.
    cam.SaveToMemoryChannel(1);
    // Setting a region leaves the fixed mode without a separate call. It also moves the camera
    // away from the saved state, so the restore below has something to bring back.
    cam.SetFormat7Configuration(Region(0, 0, 1000, 800), 100.0f);
    cam.GetVideoModeAndFrameRate(mode, rate);
    EXPECT_EQ(mode, VM::VideoModeFormat7);
    cam.RestoreFromMemoryChannel(1);
    cam.GetVideoModeAndFrameRate(mode, rate);
    EXPECT_EQ(mode, VM::VideoMode640x480Y8);

    using O = Sim::Operation;
    for (auto op : {O::CameraGetVideoModeAndFrameRateInfo, O::CameraGetVideoModeAndFrameRate,
                    O::CameraSetVideoModeAndFrameRate}) {
        Sim::Fault f;
        f.operation = op;
        f.error = Orlex::Error(Orlex::ErrorType::LowLevelFailure, "injected", "sim", 1, "today");
        Sim::InjectFault(f);
        // A mode this test does not set anywhere, so an output written by the failing query would
        // be noticed.
        VM m = VM::VideoMode160x120Yuv444;
        EXPECT_EQ(ThrownType([&] {
                      if (op == O::CameraGetVideoModeAndFrameRateInfo) {
                          cam.GetVideoModeAndFrameRateInfo(VM::VideoMode640x480Y8, FR::FrameRate15);
                      } else if (op == O::CameraGetVideoModeAndFrameRate) {
                          cam.GetVideoModeAndFrameRate(m, rate);
                      } else {
                          // Would really change the mode if it went through, since the camera is
                          // back in 640 x 480. The query after the loop confirms that it stayed
                          // there.
                          cam.SetVideoModeAndFrameRate(VM::VideoModeFormat7, FR::FrameRateFormat7);
                      }
                  }),
                  M::ErrorType::LowLevelFailure);
        EXPECT_EQ(m, VM::VideoMode160x120Yuv444);
    }
    cam.GetVideoModeAndFrameRate(mode, rate);
    EXPECT_EQ(mode, VM::VideoMode640x480Y8);
}

}  // namespace
