// Format7, configuration and embedded image information conversions.

#include "records/src/FieldRules.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::ReadBool;
using detail::WriteBool;

// Converts Format7 settings, limits and packet sizes, the capture configuration and the embedded
// image information, each in both directions. Modes, pixel formats, bus speeds and similar coded
// values go through translate(), flags through ReadBool and WriteBool, and plain numbers are
// handed over unchanged. The embedded image information is a record of records: its overloads pass
// each member to the EmbeddedImageInfoProperty pair, so a change to that pair affects them all. No
// geometry, packet size or timeout is checked, and the calls share no state.
void Translate::ToMgd(const Orlex::Format7ImageSettings* native, Format7ImageSettings& mgd) {
    mgd.mode(translate(native->mode));
    mgd.offsetX(native->offsetX);
    mgd.offsetY(native->offsetY);
    mgd.width(native->width);
    mgd.height(native->height);
    mgd.pixelFormat(translate(native->pixelFormat));
}

// The region is written as given. An offsetX of 600 with a width of 800 is accepted even if the
// matching Format7Info has a maxWidth of 1280, because that record is not consulted.
void Translate::ToNative(const Format7ImageSettings& mgd, Orlex::Format7ImageSettings* native) {
    native->mode = translate(mgd.mode());
    native->offsetX = mgd.offsetX();
    native->offsetY = mgd.offsetY();
    native->width = mgd.width();
    native->height = mgd.height();
    native->pixelFormat = translate(mgd.pixelFormat());
}

void Translate::ToMgd(const Orlex::Format7Info* native, Format7Info& mgd) {
    mgd.mode(translate(native->mode));
    mgd.maxWidth(native->maxWidth);
    mgd.maxHeight(native->maxHeight);
    mgd.offsetHStepSize(native->offsetHStepSize);
    mgd.offsetVStepSize(native->offsetVStepSize);
    mgd.imageHStepSize(native->imageHStepSize);
    mgd.imageVStepSize(native->imageVStepSize);
    // Both bit fields are passed on as they stand, not through translate(), which is used for a
    // single pixel format. The managed record therefore holds native bit values, and a test
    // against it has to use those.
    mgd.pixelFormatBitField(native->pixelFormatBitField);
    mgd.vendorPixelFormatBitField(native->vendorPixelFormatBitField);
    mgd.packetSize(native->packetSize);
    mgd.minPacketSize(native->minPacketSize);
    mgd.maxPacketSize(native->maxPacketSize);
    mgd.percentage(native->percentage);
}

// The counterpart puts the bit fields back unchanged too. Translating them in one direction only
// would break the round trip.
void Translate::ToNative(const Format7Info& mgd, Orlex::Format7Info* native) {
    native->mode = translate(mgd.mode());
    native->maxWidth = mgd.maxWidth();
    native->maxHeight = mgd.maxHeight();
    native->offsetHStepSize = mgd.offsetHStepSize();
    native->offsetVStepSize = mgd.offsetVStepSize();
    native->imageHStepSize = mgd.imageHStepSize();
    native->imageVStepSize = mgd.imageVStepSize();
    native->pixelFormatBitField = mgd.pixelFormatBitField();
    native->vendorPixelFormatBitField = mgd.vendorPixelFormatBitField();
    native->packetSize = mgd.packetSize();
    native->minPacketSize = mgd.minPacketSize();
    native->maxPacketSize = mgd.maxPacketSize();
    native->percentage = mgd.percentage();
}

// The three sizes are independent here: with a unit of 8, a recommended size of 1001 is not
// rounded to 1000 or 1008.
void Translate::ToMgd(const Orlex::Format7PacketInfo* native, Format7PacketInfo& mgd) {
    mgd.recommendedBytesPerPacket(native->recommendedBytesPerPacket);
    mgd.maxBytesPerPacket(native->maxBytesPerPacket);
    mgd.unitBytesPerPacket(native->unitBytesPerPacket);
}

// Whoever picks a packet size has to make it a multiple of the unit and keep it within the
// maximum; this copy does neither.
void Translate::ToNative(const Format7PacketInfo& mgd, Orlex::Format7PacketInfo* native) {
    native->recommendedBytesPerPacket = mgd.recommendedBytesPerPacket();
    native->maxBytesPerPacket = mgd.maxBytesPerPacket();
    native->unitBytesPerPacket = mgd.unitBytesPerPacket();
}

// Timeouts and retry counts are passed on without scaling or special cases, so a value with a
// special meaning to the native side keeps it. numImageNotifications is not compared with
// minNumImageNotifications.
void Translate::ToMgd(const Orlex::OrxConfig* native, OrxConfig& mgd) {
    mgd.numBuffers(native->numBuffers);
    mgd.numImageNotifications(native->numImageNotifications);
    mgd.minNumImageNotifications(native->minNumImageNotifications);
    mgd.grabTimeout(native->grabTimeout);
    mgd.grabMode(translate(native->grabMode));
    mgd.highPerformanceRetrieveBuffer(ReadBool(native->highPerformanceRetrieveBuffer));
    // The two bus speeds are separate settings and may differ. Both need translate(), as do
    // grabMode and bandwidthAllocation, because the native and managed sides use their own types
    // for them.
    mgd.isochBusSpeed(translate(native->isochBusSpeed));
    mgd.asyncBusSpeed(translate(native->asyncBusSpeed));
    mgd.bandwidthAllocation(translate(native->bandwidthAllocation));
    mgd.registerTimeoutRetries(native->registerTimeoutRetries);
    mgd.registerTimeout(native->registerTimeout);
}

void Translate::ToNative(const OrxConfig& mgd, Orlex::OrxConfig* native) {
    native->numBuffers = mgd.numBuffers();
    native->numImageNotifications = mgd.numImageNotifications();
    native->minNumImageNotifications = mgd.minNumImageNotifications();
    native->grabTimeout = mgd.grabTimeout();
    native->grabMode = translate(mgd.grabMode());
    WriteBool(mgd.highPerformanceRetrieveBuffer(), native->highPerformanceRetrieveBuffer);
    native->isochBusSpeed = translate(mgd.isochBusSpeed());
    native->asyncBusSpeed = translate(mgd.asyncBusSpeed());
    native->bandwidthAllocation = translate(mgd.bandwidthAllocation());
    native->registerTimeoutRetries = mgd.registerTimeoutRetries();
    native->registerTimeout = mgd.registerTimeout();
}

// The pair of flags behind each embedded item. available does not mask onOff: false and true come
// across as false and true.
void Translate::ToMgd(const Orlex::EmbeddedImageInfoProperty* native,
                      EmbeddedImageInfoProperty& mgd) {
    mgd.available(ReadBool(native->available));
    mgd.onOff(ReadBool(native->onOff));
}

// available is written back as well, so a record that was read, changed in onOff and written keeps
// what was reported for it.
void Translate::ToNative(const EmbeddedImageInfoProperty& mgd,
                         Orlex::EmbeddedImageInfoProperty* native) {
    WriteBool(mgd.available(), native->available);
    WriteBool(mgd.onOff(), native->onOff);
}

// The getters give access to the managed members themselves, so each call fills its member in
// place and no setter follows. The argument types select the overload for a single property.
void Translate::ToMgd(const Orlex::EmbeddedImageInfo* native, EmbeddedImageInfo& mgd) {
    ToMgd(&native->timestamp, mgd.timestamp());
    ToMgd(&native->gain, mgd.gain());
    ToMgd(&native->shutter, mgd.shutter());
    ToMgd(&native->brightness, mgd.brightness());
    ToMgd(&native->exposure, mgd.exposure());
    ToMgd(&native->whiteBalance, mgd.whiteBalance());
    ToMgd(&native->frameCounter, mgd.frameCounter());
    ToMgd(&native->strobePattern, mgd.strobePattern());
    ToMgd(&native->GPIOPinState, mgd.GPIOPinState());
    ToMgd(&native->ROIPosition, mgd.ROIPosition());
}

// Passes the address of each member inside the caller's record, so the ten pairs are written
// directly with no copy of the whole record. An item left out here would keep its old native
// flags.
void Translate::ToNative(const EmbeddedImageInfo& mgd, Orlex::EmbeddedImageInfo* native) {
    ToNative(mgd.timestamp(), &native->timestamp);
    ToNative(mgd.gain(), &native->gain);
    ToNative(mgd.shutter(), &native->shutter);
    ToNative(mgd.brightness(), &native->brightness);
    ToNative(mgd.exposure(), &native->exposure);
    ToNative(mgd.whiteBalance(), &native->whiteBalance);
    ToNative(mgd.frameCounter(), &native->frameCounter);
    ToNative(mgd.strobePattern(), &native->strobePattern);
    ToNative(mgd.GPIOPinState(), &native->GPIOPinState);
    ToNative(mgd.ROIPosition(), &native->ROIPosition);
}

}  // namespace OrlexManaged
