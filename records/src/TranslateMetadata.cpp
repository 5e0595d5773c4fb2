// Image metadata, time stamp and camera statistics conversions.

#include "records/src/FieldRules.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::AppendReadings;
using detail::ReadBool;

// Converts per-image metadata and time stamps in both directions, and camera statistics from
// native to managed. Metadata and time stamps are plain field copies that interpret nothing. The
// statistics add two lists of readings, each limited by AppendReadings, and a nested time stamp
// that is filled through the TimeStamp overload.
void Translate::ToMgd(const Orlex::ImageMetadata* native, ImageMetadata& mgd) {
    mgd.embeddedTimeStamp(native->embeddedTimeStamp);
    mgd.embeddedGain(native->embeddedGain);
    mgd.embeddedShutter(native->embeddedShutter);
    mgd.embeddedBrightness(native->embeddedBrightness);
    mgd.embeddedExposure(native->embeddedExposure);
    mgd.embeddedWhiteBalance(native->embeddedWhiteBalance);
    mgd.embeddedFrameCounter(native->embeddedFrameCounter);
    mgd.embeddedStrobePattern(native->embeddedStrobePattern);
    mgd.embeddedGPIOPinState(native->embeddedGPIOPinState);
    mgd.embeddedROIPosition(native->embeddedROIPosition);
}

// The embedded values stay packed as they are; embeddedTimeStamp is not unpacked into a TimeStamp.
// Nothing here tells whether an item was switched on, so a zero may be a real value or an unused
// field.
void Translate::ToNative(const ImageMetadata& mgd, Orlex::ImageMetadata* native) {
    native->embeddedTimeStamp = mgd.embeddedTimeStamp();
    native->embeddedGain = mgd.embeddedGain();
    native->embeddedShutter = mgd.embeddedShutter();
    native->embeddedBrightness = mgd.embeddedBrightness();
    native->embeddedExposure = mgd.embeddedExposure();
    native->embeddedWhiteBalance = mgd.embeddedWhiteBalance();
    native->embeddedFrameCounter = mgd.embeddedFrameCounter();
    native->embeddedStrobePattern = mgd.embeddedStrobePattern();
    native->embeddedGPIOPinState = mgd.embeddedGPIOPinState();
    native->embeddedROIPosition = mgd.embeddedROIPosition();
}

// The fields are not normalised: 1 second and 1500000 microseconds stay as they are, with no carry
// into seconds. The cycle fields are not derived from the other two either.
void Translate::ToMgd(const Orlex::TimeStamp* native, TimeStamp& mgd) {
    mgd.seconds(native->seconds);
    mgd.microSeconds(native->microSeconds);
    mgd.cycleSeconds(native->cycleSeconds);
    mgd.cycleCount(native->cycleCount);
    mgd.cycleOffset(native->cycleOffset);
}

// Writes the five parts back without checking that the seconds and cycle fields describe the same
// moment.
void Translate::ToNative(const TimeStamp& mgd, Orlex::TimeStamp* native) {
    native->seconds = mgd.seconds();
    native->microSeconds = mgd.microSeconds();
    native->cycleSeconds = mgd.cycleSeconds();
    native->cycleCount = mgd.cycleCount();
    native->cycleOffset = mgd.cycleOffset();
}

void Translate::ToMgd(const Orlex::CameraStats* native, CameraStats& mgd) {
    mgd.imageDropped(native->imageDropped);
    mgd.imageCorrupt(native->imageCorrupt);
    mgd.imageXmitFailed(native->imageXmitFailed);
    mgd.imageDriverDropped(native->imageDriverDropped);
    mgd.regReadFailed(native->regReadFailed);
    mgd.regWriteFailed(native->regWriteFailed);
    mgd.portErrors(native->portErrors);
    mgd.cameraPowerUp(ReadBool(native->cameraPowerUp));
    // The counts are copied as reported; a count above 8 yields the 8 readings there are.
    mgd.numVoltages(native->numVoltages);
    // Because the count and the list can disagree, loop over the list by its own size. With
    // numVoltages 12, the managed count says 12 but only 8 readings are added.
    AppendReadings(native->cameraVoltages, native->numVoltages, mgd.cameraVoltages());
    mgd.numCurrents(native->numCurrents);
    // Currents have their own count, so the two lists may differ in length and must not be indexed
    // together without a check.
    AppendReadings(native->cameraCurrents, native->numCurrents, mgd.cameraCurrents());
    mgd.temperature(native->temperature);
    mgd.timeSinceInitialization(native->timeSinceInitialization);
    mgd.timeSinceBusReset(native->timeSinceBusReset);
    // Fills the time stamp inside the managed record in place, so no setter call follows.
    ToMgd(&native->timeStamp, mgd.timeStamp());
    mgd.numResendPacketsRequested(native->numResendPacketsRequested);
    mgd.numResendPacketsReceived(native->numResendPacketsReceived);
}

}  // namespace OrlexManaged
