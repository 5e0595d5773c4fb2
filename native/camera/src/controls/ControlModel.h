#pragma once

// The camera controls, apart from how a camera lays them out. ControlModel is what the camera
// operations call; IidcControls serves it over IIDC registers (RegisterMap.h). A camera whose
// transport names features instead of registers serves the same operations with a model of its
// own.

#include <cstdint>
#include <span>

#include <Orlex/Error.h>
#include <Orlex/Records.h>

namespace Orlex::detail {

// Register reads and writes at offsets from the command base, and blocks at full bus addresses.
// Failures are returned as ReadRegisterFailed / WriteRegisterFailed with the cause.
class RegisterAccess {
  public:
    virtual ~RegisterAccess() = default;
    virtual Error Read(uint32_t offset, uint32_t* value) = 0;
    virtual Error Write(uint32_t offset, uint32_t value) = 0;
    virtual Error ReadBlock(uint64_t address, std::span<uint32_t> out) = 0;
    virtual Error WriteBlock(uint64_t address, std::span<const uint32_t> in) = 0;
};

// The image region, pixel format and binning of a GigE camera, for controls that name
// features; a camera without them is served over its registers.
class GigEImageControls {
  public:
    virtual ~GigEImageControls() = default;
    virtual Error GetImageSettingsInfo(GigEImageSettingsInfo* info) = 0;
    virtual Error GetImageSettings(GigEImageSettings* settings) = 0;
    virtual Error SetImageSettings(const GigEImageSettings& settings) = 0;
    virtual Error GetBinning(uint32_t* horizontal, uint32_t* vertical) = 0;
    virtual Error SetBinning(uint32_t horizontal, uint32_t vertical) = 0;
    // The imaging modes: Mode0 is the sensor at full resolution, cropped by the image settings.
    virtual Error QueryImagingMode(Mode mode, bool* supported) = 0;
    virtual Error GetImagingMode(Mode* mode) = 0;
    virtual Error SetImagingMode(Mode mode) = 0;
};

class ControlModel {
  public:
    virtual ~ControlModel() = default;
    // Null unless the image settings are served here as well.
    virtual GigEImageControls* ImageControls() { return nullptr; }
    virtual Error GetPropertyInfo(PropertyInfo* info) = 0;
    virtual Error GetProperty(Property* prop) = 0;
    virtual Error SetProperty(const Property& prop) = 0;
    virtual Error GetGPIOPinDirection(uint32_t pin, uint32_t* direction) = 0;
    virtual Error SetGPIOPinDirection(uint32_t pin, uint32_t direction) = 0;
    virtual Error GetTriggerModeInfo(TriggerModeInfo* info) = 0;
    virtual Error GetTriggerMode(TriggerMode* mode) = 0;
    virtual Error SetTriggerMode(const TriggerMode& mode) = 0;
    virtual Error FireSoftwareTrigger() = 0;
    virtual Error GetStrobeInfo(StrobeInfo* info) = 0;
    virtual Error GetStrobe(StrobeControl* strobe) = 0;
    virtual Error SetStrobe(const StrobeControl& strobe) = 0;
    virtual Error GetLUTInfo(LUTData* data) = 0;
    virtual Error GetLUTBankInfo(uint32_t bank, bool* readable, bool* writable) = 0;
    virtual Error GetActiveLUTBank(uint32_t* bank) = 0;
    virtual Error SetActiveLUTBank(uint32_t bank) = 0;
    virtual Error EnableLUT(bool on) = 0;
    virtual Error GetLUTChannel(uint32_t bank, uint32_t channel, std::span<uint32_t> entries) = 0;
    virtual Error SetLUTChannel(uint32_t bank, uint32_t channel,
                                std::span<const uint32_t> entries) = 0;
    virtual Error GetMemoryChannel(uint32_t* channel) = 0;
    virtual Error SaveToMemoryChannel(uint32_t channel) = 0;
    virtual Error RestoreFromMemoryChannel(uint32_t channel) = 0;
    virtual Error GetMemoryChannelInfo(uint32_t* count) = 0;
    virtual Error GetEmbeddedImageInfo(EmbeddedImageInfo* info) = 0;
    virtual Error SetEmbeddedImageInfo(const EmbeddedImageInfo& info) = 0;
    virtual Error GetCycleTime(TimeStamp* stamp) = 0;
    // The camera's part of the statistics; the driver's counters are added by the caller.
    virtual Error GetStats(CameraStats* stats) = 0;
    virtual Error ResetStats() = 0;
};

// The IIDC layout of the controls.
class IidcControls final : public ControlModel {
  public:
    explicit IidcControls(RegisterAccess& registers) : m_regs(registers) {}
    Error GetPropertyInfo(PropertyInfo* info) override;
    Error GetProperty(Property* prop) override;
    Error SetProperty(const Property& prop) override;
    Error GetGPIOPinDirection(uint32_t pin, uint32_t* direction) override;
    Error SetGPIOPinDirection(uint32_t pin, uint32_t direction) override;
    Error GetTriggerModeInfo(TriggerModeInfo* info) override;
    Error GetTriggerMode(TriggerMode* mode) override;
    Error SetTriggerMode(const TriggerMode& mode) override;
    Error FireSoftwareTrigger() override;
    Error GetStrobeInfo(StrobeInfo* info) override;
    Error GetStrobe(StrobeControl* strobe) override;
    Error SetStrobe(const StrobeControl& strobe) override;
    Error GetLUTInfo(LUTData* data) override;
    Error GetLUTBankInfo(uint32_t bank, bool* readable, bool* writable) override;
    Error GetActiveLUTBank(uint32_t* bank) override;
    Error SetActiveLUTBank(uint32_t bank) override;
    Error EnableLUT(bool on) override;
    Error GetLUTChannel(uint32_t bank, uint32_t channel, std::span<uint32_t> entries) override;
    Error SetLUTChannel(uint32_t bank, uint32_t channel,
                        std::span<const uint32_t> entries) override;
    Error GetMemoryChannel(uint32_t* channel) override;
    Error SaveToMemoryChannel(uint32_t channel) override;
    Error RestoreFromMemoryChannel(uint32_t channel) override;
    Error GetMemoryChannelInfo(uint32_t* count) override;
    Error GetEmbeddedImageInfo(EmbeddedImageInfo* info) override;
    Error SetEmbeddedImageInfo(const EmbeddedImageInfo& info) override;
    Error GetCycleTime(TimeStamp* stamp) override;
    Error GetStats(CameraStats* stats) override;
    Error ResetStats() override;

  private:
    Error Feature(PropertyType type, uint32_t* feature) const;
    Error ReadAbs(uint32_t feature, uint32_t which, float* value);
    Error LutGeometry(uint32_t* banks, uint32_t* channels, uint32_t* entries);
    Error CheckLut(uint32_t bank, uint32_t channel, size_t count, uint32_t* entries);

    RegisterAccess& m_regs;
};

// The IIDC feature index of a property type, and its absolute unit texts.
bool IidcFeatureOf(PropertyType type, uint32_t* feature);
struct AbsUnit {
    const char* units;
    const char* abbreviation;
};
AbsUnit AbsUnitOf(PropertyType type);

}  // namespace Orlex::detail
