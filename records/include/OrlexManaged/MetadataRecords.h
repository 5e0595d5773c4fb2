/*
 * Value records for what a camera reports with its images and about itself: raw embedded words, a
 * time stamp, and statistics that carry a time stamp of their own. Numbers start at zero, flags at
 * false and lists empty, and the setters store their argument unchecked. Translate fills the
 * records from the device library's structs; image metadata and time stamps can also be written
 * back, while statistics are converted in that one direction. The lists and the nested time stamp
 * are also handed out by mutable reference, so they can change without a setter call.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace OrlexManaged {

// Values a camera embeds in an image, as the raw 32-bit words the device library reports.
class ImageMetadata {
  public:
    ImageMetadata() = default;

    uint32_t embeddedTimeStamp() const { return m_embeddedTimeStamp; }
    // The word stays undecoded: nothing in this class splits it into the fields of a TimeStamp.
    void embeddedTimeStamp(uint32_t value) { m_embeddedTimeStamp = value; }
    uint32_t embeddedGain() const { return m_embeddedGain; }
    void embeddedGain(uint32_t value) { m_embeddedGain = value; }
    uint32_t embeddedShutter() const { return m_embeddedShutter; }
    void embeddedShutter(uint32_t value) { m_embeddedShutter = value; }
    uint32_t embeddedBrightness() const { return m_embeddedBrightness; }
    void embeddedBrightness(uint32_t value) { m_embeddedBrightness = value; }
    uint32_t embeddedExposure() const { return m_embeddedExposure; }
    void embeddedExposure(uint32_t value) { m_embeddedExposure = value; }
    uint32_t embeddedWhiteBalance() const { return m_embeddedWhiteBalance; }
    void embeddedWhiteBalance(uint32_t value) { m_embeddedWhiteBalance = value; }
    uint32_t embeddedFrameCounter() const { return m_embeddedFrameCounter; }
    void embeddedFrameCounter(uint32_t value) { m_embeddedFrameCounter = value; }
    uint32_t embeddedStrobePattern() const { return m_embeddedStrobePattern; }
    void embeddedStrobePattern(uint32_t value) { m_embeddedStrobePattern = value; }
    uint32_t embeddedGPIOPinState() const { return m_embeddedGPIOPinState; }
    void embeddedGPIOPinState(uint32_t value) { m_embeddedGPIOPinState = value; }
    uint32_t embeddedROIPosition() const { return m_embeddedROIPosition; }
    void embeddedROIPosition(uint32_t value) { m_embeddedROIPosition = value; }

  private:
    // Zero is the starting value and can also be a genuine word, so a 0 here does not show whether
    // the camera embedded that item. The caller must know that from elsewhere.
    uint32_t m_embeddedTimeStamp = 0;
    uint32_t m_embeddedGain = 0;
    uint32_t m_embeddedShutter = 0;
    uint32_t m_embeddedBrightness = 0;
    uint32_t m_embeddedExposure = 0;
    uint32_t m_embeddedWhiteBalance = 0;
    uint32_t m_embeddedFrameCounter = 0;
    uint32_t m_embeddedStrobePattern = 0;
    uint32_t m_embeddedGPIOPinState = 0;
    uint32_t m_embeddedROIPosition = 0;
};

// A point in time in seconds and microseconds, with the IEEE 1394 cycle time.
class TimeStamp {
  public:
    TimeStamp() = default;

    int64_t seconds() const { return m_seconds; }
    // Signed and 64 bits wide, so second counts beyond 2147483647 fit.
    void seconds(int64_t value) { m_seconds = value; }
    uint32_t microSeconds() const { return m_microSeconds; }
    // No carry takes place: microSeconds(1500000) is kept as it is and seconds() does not move.
    // For a single count, seconds() * 1000000 + microSeconds() is computed in 64 bits; 2 seconds
    // and 500 microseconds give 2000500.
    void microSeconds(uint32_t value) { m_microSeconds = value; }
    uint32_t cycleSeconds() const { return m_cycleSeconds; }
    // In IEEE 1394 cycle time the seconds run from 0 to 127 and then wrap, the count from 0 to
    // 7999 in steps of 125 microseconds, and the offset from 0 to 3071 within a cycle. A count of
    // 4000 is thus half a second. Elapsed time must allow for the wrap: from 127 to 1 is 2
    // seconds, not -126.
    void cycleSeconds(uint32_t value) { m_cycleSeconds = value; }
    uint32_t cycleCount() const { return m_cycleCount; }
    void cycleCount(uint32_t value) { m_cycleCount = value; }
    uint32_t cycleOffset() const { return m_cycleOffset; }
    void cycleOffset(uint32_t value) { m_cycleOffset = value; }

  private:
    int64_t m_seconds = 0;
    uint32_t m_microSeconds = 0;
    uint32_t m_cycleSeconds = 0;
    uint32_t m_cycleCount = 0;
    uint32_t m_cycleOffset = 0;
};

// A camera's error counters, power and temperature readings and the time of the reading. The
// reading lists and their count members are independent: changing one leaves the other alone.
class CameraStats {
  public:
    CameraStats() = default;

    uint32_t imageDropped() const { return m_imageDropped; }
    void imageDropped(uint32_t value) { m_imageDropped = value; }
    uint32_t imageCorrupt() const { return m_imageCorrupt; }
    void imageCorrupt(uint32_t value) { m_imageCorrupt = value; }
    uint32_t imageXmitFailed() const { return m_imageXmitFailed; }
    void imageXmitFailed(uint32_t value) { m_imageXmitFailed = value; }
    uint32_t imageDriverDropped() const { return m_imageDriverDropped; }
    void imageDriverDropped(uint32_t value) { m_imageDriverDropped = value; }
    uint32_t regReadFailed() const { return m_regReadFailed; }
    void regReadFailed(uint32_t value) { m_regReadFailed = value; }
    uint32_t regWriteFailed() const { return m_regWriteFailed; }
    void regWriteFailed(uint32_t value) { m_regWriteFailed = value; }
    uint32_t portErrors() const { return m_portErrors; }
    void portErrors(uint32_t value) { m_portErrors = value; }
    bool cameraPowerUp() const { return m_cameraPowerUp; }
    void cameraPowerUp(bool value) { m_cameraPowerUp = value; }
    const std::vector<float>& cameraVoltages() const { return m_cameraVoltages; }
    // Chosen whenever the CameraStats object is not const, even for a plain read. Growing the list
    // through this reference can invalidate iterators and element pointers taken earlier.
    std::vector<float>& cameraVoltages() { return m_cameraVoltages; }
    // Replaces the whole list, whereas Translate::ToMgd appends to it. A record converted twice
    // with 8 voltages each time ends up with 16, so clear both reading lists before reusing a
    // record.
    void cameraVoltages(std::vector<float> value) { m_cameraVoltages = std::move(value); }
    uint32_t numVoltages() const { return m_numVoltages; }
    // Do not use this number as a loop bound for cameraVoltages(): it can be 12 while the list
    // holds 8 entries. The list's own size() is the bound to use.
    void numVoltages(uint32_t value) { m_numVoltages = value; }
    const std::vector<float>& cameraCurrents() const { return m_cameraCurrents; }
    std::vector<float>& cameraCurrents() { return m_cameraCurrents; }
    // Voltages and currents may differ in length; this class does not pair entry i of one list
    // with entry i of the other.
    void cameraCurrents(std::vector<float> value) { m_cameraCurrents = std::move(value); }
    uint32_t numCurrents() const { return m_numCurrents; }
    void numCurrents(uint32_t value) { m_numCurrents = value; }
    // The three readings below are in the device library's units.
    uint32_t temperature() const { return m_temperature; }
    void temperature(uint32_t value) { m_temperature = value; }
    uint32_t timeSinceInitialization() const { return m_timeSinceInitialization; }
    void timeSinceInitialization(uint32_t value) { m_timeSinceInitialization = value; }
    uint32_t timeSinceBusReset() const { return m_timeSinceBusReset; }
    void timeSinceBusReset(uint32_t value) { m_timeSinceBusReset = value; }
    const TimeStamp& timeStamp() const { return m_timeStamp; }
    // Allows the nested record to be filled in place, as in `stats.timeStamp().seconds(5)`. The
    // reference is valid for as long as the CameraStats object lives.
    TimeStamp& timeStamp() { return m_timeStamp; }
    void timeStamp(TimeStamp value) { m_timeStamp = std::move(value); }
    uint32_t numResendPacketsRequested() const { return m_numResendPacketsRequested; }
    void numResendPacketsRequested(uint32_t value) { m_numResendPacketsRequested = value; }
    uint32_t numResendPacketsReceived() const { return m_numResendPacketsReceived; }
    void numResendPacketsReceived(uint32_t value) { m_numResendPacketsReceived = value; }

  private:
    uint32_t m_imageDropped = 0;
    uint32_t m_imageCorrupt = 0;
    uint32_t m_imageXmitFailed = 0;
    uint32_t m_imageDriverDropped = 0;
    uint32_t m_regReadFailed = 0;
    uint32_t m_regWriteFailed = 0;
    uint32_t m_portErrors = 0;
    bool m_cameraPowerUp = false;
    std::vector<float> m_cameraVoltages;
    uint32_t m_numVoltages = 0;
    std::vector<float> m_cameraCurrents;
    uint32_t m_numCurrents = 0;
    uint32_t m_temperature = 0;
    uint32_t m_timeSinceInitialization = 0;
    uint32_t m_timeSinceBusReset = 0;
    TimeStamp m_timeStamp;
    // Both resend counters are unsigned and set independently. Subtracting a larger received count
    // from a smaller requested one wraps: 3 - 5 gives 4294967294.
    uint32_t m_numResendPacketsRequested = 0;
    uint32_t m_numResendPacketsReceived = 0;
};

}  // namespace OrlexManaged
