/*
 * Value records for a camera's properties, trigger, strobe outputs and look-up table. Properties,
 * trigger and strobe each come as a pair, one record for what is supported and one for the current
 * setting, while LutData holds both kinds of value in one record. The two halves of a pair are not
 * linked in code: a setting is never checked against the matching support record, so a caller that
 * wants that check compares the two itself. All fields start at zero, false or empty, and each
 * setter changes just its own field.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <OrlexManaged/Enumerations.h>

namespace OrlexManaged {

// What one camera property supports.
class CameraPropertyInfo {
  public:
    CameraPropertyInfo() = default;
    // Fills in the type alone; the support flags stay false and the ranges stay 0. It is explicit
    // so that a bare PropertyType does not silently turn into a record where a CameraPropertyInfo
    // is expected.
    explicit CameraPropertyInfo(PropertyType type) : m_type(type) {}

    PropertyType type() const { return m_type; }
    void type(PropertyType value) { m_type = value; }
    // Starts false, so a record that was created but not filled reads as a property that is
    // absent.
    bool present() const { return m_present; }
    void present(bool value) { m_present = value; }
    bool autoSupported() const { return m_autoSupported; }
    void autoSupported(bool value) { m_autoSupported = value; }
    bool manualSupported() const { return m_manualSupported; }
    void manualSupported(bool value) { m_manualSupported = value; }
    bool onOffSupported() const { return m_onOffSupported; }
    void onOffSupported(bool value) { m_onOffSupported = value; }
    bool onePushSupported() const { return m_onePushSupported; }
    void onePushSupported(bool value) { m_onePushSupported = value; }
    // Independent of absMin and absMax: setting those does not raise this flag, and clearing it
    // does not reset them.
    bool absValSupported() const { return m_absValSupported; }
    void absValSupported(bool value) { m_absValSupported = value; }
    bool readOutSupported() const { return m_readOutSupported; }
    void readOutSupported(bool value) { m_readOutSupported = value; }
    // The integer range is kept apart from the float range in absMin and absMax, and no conversion
    // between them takes place. Setting min to 10 leaves absMin at its previous value.
    uint32_t min() const { return m_min; }
    void min(uint32_t value) { m_min = value; }
    uint32_t max() const { return m_max; }
    // No order is enforced between min and max. While a caller updates both, the record can
    // briefly hold a min above its max.
    void max(uint32_t value) { m_max = value; }
    float absMin() const { return m_absMin; }
    void absMin(float value) { m_absMin = value; }
    float absMax() const { return m_absMax; }
    void absMax(float value) { m_absMax = value; }
    // Returns a reference into the record; copy the string if it must outlive the record or the
    // next units(value) call.
    const std::string& units() const { return m_units; }
    void units(std::string value) { m_units = std::move(value); }
    const std::string& unitAbbr() const { return m_unitAbbr; }
    void unitAbbr(std::string value) { m_unitAbbr = std::move(value); }

  private:
    // Value-initialised to 0. With the default constructor, type() therefore returns the
    // enumerator for 0 if there is one, so set the type before using the record to choose a
    // property.
    PropertyType m_type{};
    bool m_present = false;
    bool m_autoSupported = false;
    bool m_manualSupported = false;
    bool m_onOffSupported = false;
    bool m_onePushSupported = false;
    bool m_absValSupported = false;
    bool m_readOutSupported = false;
    uint32_t m_min = 0;
    uint32_t m_max = 0;
    float m_absMin = 0.0f;
    float m_absMax = 0.0f;
    std::string m_units;
    std::string m_unitAbbr;
};

// The state of one camera property.
class CameraProperty {
  public:
    CameraProperty() = default;
    // Sets the type only, leaving every flag false and every value 0. Explicit for the same reason
    // as in CameraPropertyInfo.
    explicit CameraProperty(PropertyType type) : m_type(type) {}

    PropertyType type() const { return m_type; }
    void type(PropertyType value) { m_type = value; }
    bool present() const { return m_present; }
    void present(bool value) { m_present = value; }
    bool absControl() const { return m_absControl; }
    // Just a stored flag: switching it neither converts valueA to absValue nor clears either of
    // them.
    void absControl(bool value) { m_absControl = value; }
    bool onePush() const { return m_onePush; }
    void onePush(bool value) { m_onePush = value; }
    bool onOff() const { return m_onOff; }
    void onOff(bool value) { m_onOff = value; }
    bool autoManualMode() const { return m_autoManualMode; }
    void autoManualMode(bool value) { m_autoManualMode = value; }
    uint32_t valueA() const { return m_valueA; }
    // Leaves absValue alone. After valueA(100) on a new record, valueA() is 100 and absValue() is
    // still 0.0.
    void valueA(uint32_t value) { m_valueA = value; }
    uint32_t valueB() const { return m_valueB; }
    void valueB(uint32_t value) { m_valueB = value; }
    float absValue() const { return m_absValue; }
    void absValue(float value) { m_absValue = value; }

  private:
    // Same starting state as in CameraPropertyInfo: value 0 until the constructor argument or
    // type(value) replaces it.
    PropertyType m_type{};
    bool m_present = false;
    bool m_absControl = false;
    bool m_onePush = false;
    bool m_onOff = false;
    bool m_autoManualMode = false;
    uint32_t m_valueA = 0;
    uint32_t m_valueB = 0;
    float m_absValue = 0.0f;
};

// What the trigger supports. The masks are bit sets of trigger sources and modes, as reported.
class TriggerModeInfo {
  public:
    TriggerModeInfo() = default;

    bool present() const { return m_present; }
    void present(bool value) { m_present = value; }
    bool readOutSupported() const { return m_readOutSupported; }
    void readOutSupported(bool value) { m_readOutSupported = value; }
    bool onOffSupported() const { return m_onOffSupported; }
    void onOffSupported(bool value) { m_onOffSupported = value; }
    bool polaritySupported() const { return m_polaritySupported; }
    void polaritySupported(bool value) { m_polaritySupported = value; }
    bool valueReadable() const { return m_valueReadable; }
    void valueReadable(bool value) { m_valueReadable = value; }
    // Bit n is read with (sourceMask() >> n) & 1, for n from 0 to 31. With a mask of 0x5, bits 0
    // and 2 are set and bit 1 is clear.
    uint32_t sourceMask() const { return m_sourceMask; }
    void sourceMask(uint32_t value) { m_sourceMask = value; }
    // A flag of its own, not worked out from sourceMask, so changing the mask does not change it.
    bool softwareTriggerSupported() const { return m_softwareTriggerSupported; }
    void softwareTriggerSupported(bool value) { m_softwareTriggerSupported = value; }
    // Read bit by bit like sourceMask. A new record holds 0, which means no mode is listed.
    uint32_t modeMask() const { return m_modeMask; }
    void modeMask(uint32_t value) { m_modeMask = value; }

  private:
    bool m_present = false;
    bool m_readOutSupported = false;
    bool m_onOffSupported = false;
    bool m_polaritySupported = false;
    bool m_valueReadable = false;
    uint32_t m_sourceMask = 0;
    bool m_softwareTriggerSupported = false;
    uint32_t m_modeMask = 0;
};

// The trigger setting.
class TriggerMode {
  public:
    TriggerMode() = default;

    bool onOff() const { return m_onOff; }
    void onOff(bool value) { m_onOff = value; }
    // An unsigned number rather than a bool, so values other than 0 and 1 are kept as they are.
    uint32_t polarity() const { return m_polarity; }
    void polarity(uint32_t value) { m_polarity = value; }
    // One number, not a bit set as in TriggerModeInfo: 5 here is the single value 5, whereas a
    // sourceMask of 5 has two bits set. Do not copy one into the other.
    uint32_t source() const { return m_source; }
    void source(uint32_t value) { m_source = value; }
    // Also a single number, in contrast to the bits of modeMask.
    uint32_t mode() const { return m_mode; }
    void mode(uint32_t value) { m_mode = value; }
    uint32_t parameter() const { return m_parameter; }
    void parameter(uint32_t value) { m_parameter = value; }

  private:
    // A new record has the trigger off, with the remaining settings at 0.
    bool m_onOff = false;
    uint32_t m_polarity = 0;
    uint32_t m_source = 0;
    uint32_t m_mode = 0;
    uint32_t m_parameter = 0;
};

// What one strobe output supports.
class StrobeInfo {
  public:
    StrobeInfo() = default;

    // StrobeControl has a source field too. To match a setting to its support record, compare the
    // two numbers; no code here does it.
    uint32_t source() const { return m_source; }
    void source(uint32_t value) { m_source = value; }
    bool present() const { return m_present; }
    void present(bool value) { m_present = value; }
    bool readOutSupported() const { return m_readOutSupported; }
    void readOutSupported(bool value) { m_readOutSupported = value; }
    bool onOffSupported() const { return m_onOffSupported; }
    void onOffSupported(bool value) { m_onOffSupported = value; }
    bool polaritySupported() const { return m_polaritySupported; }
    void polaritySupported(bool value) { m_polaritySupported = value; }
    // Both limits start at 0, so an unfilled record describes a range that contains only 0.
    float minValue() const { return m_minValue; }
    void minValue(float value) { m_minValue = value; }
    float maxValue() const { return m_maxValue; }
    void maxValue(float value) { m_maxValue = value; }

  private:
    uint32_t m_source = 0;
    bool m_present = false;
    bool m_readOutSupported = false;
    bool m_onOffSupported = false;
    bool m_polaritySupported = false;
    float m_minValue = 0.0f;
    float m_maxValue = 0.0f;
};

// The setting of one strobe output.
class StrobeControl {
  public:
    StrobeControl() = default;

    uint32_t source() const { return m_source; }
    // Starts at 0, which is also an ordinary source number, so an unset source cannot be told from
    // one set to 0.
    void source(uint32_t value) { m_source = value; }
    bool onOff() const { return m_onOff; }
    void onOff(bool value) { m_onOff = value; }
    uint32_t polarity() const { return m_polarity; }
    void polarity(uint32_t value) { m_polarity = value; }
    // The record carries no unit for delay or duration, so code that fills it and code that reads
    // it must agree on one.
    float delay() const { return m_delay; }
    void delay(float value) { m_delay = value; }
    float duration() const { return m_duration; }
    void duration(float value) { m_duration = value; }

  private:
    // Copying the record copies the complete setting, since no field is a pointer or a reference.
    uint32_t m_source = 0;
    bool m_onOff = false;
    uint32_t m_polarity = 0;
    float m_delay = 0.0f;
    float m_duration = 0.0f;
};

// The geometry of the camera's look-up table.
class LutData {
  public:
    LutData() = default;

    // Separate from enabled: enabled(true) does not set supported, so check both if both matter.
    bool supported() const { return m_supported; }
    void supported(bool value) { m_supported = value; }
    bool enabled() const { return m_enabled; }
    void enabled(bool value) { m_enabled = value; }
    uint32_t numBanks() const { return m_numBanks; }
    void numBanks(uint32_t value) { m_numBanks = value; }
    uint32_t numChannels() const { return m_numChannels; }
    void numChannels(uint32_t value) { m_numChannels = value; }
    uint32_t inputBitDepth() const { return m_inputBitDepth; }
    void inputBitDepth(uint32_t value) { m_inputBitDepth = value; }
    uint32_t outputBitDepth() const { return m_outputBitDepth; }
    void outputBitDepth(uint32_t value) { m_outputBitDepth = value; }
    uint32_t numEntries() const { return m_numEntries; }
    // Not calculated from inputBitDepth. On a new record, inputBitDepth(10) leaves numEntries at 0
    // until it is set as well, so update them together.
    void numEntries(uint32_t value) { m_numEntries = value; }

  private:
    // The starting state is unsupported, disabled and with all sizes 0, so a loop over banks,
    // channels or entries does nothing on an unfilled record.
    bool m_supported = false;
    bool m_enabled = false;
    uint32_t m_numBanks = 0;
    uint32_t m_numChannels = 0;
    uint32_t m_inputBitDepth = 0;
    uint32_t m_outputBitDepth = 0;
    uint32_t m_numEntries = 0;
};

}  // namespace OrlexManaged
