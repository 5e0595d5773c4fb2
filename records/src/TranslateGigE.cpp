// GigE property, stream channel, configuration and image settings conversions.

#include "records/src/FieldRules.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::ReadBool;
using detail::WriteBool;

// Converts the GigE property, stream channel, packet resend and image settings records in both
// directions. Most fields are handed over directly; property types and pixel formats go through
// translate(), and flags through ReadBool and WriteBool. The stream channel is the one record here
// that can be refused for its address, which goes through the optional IPAddress overloads, so its
// write is ordered to fail before anything changes. Ranges, step sizes and access flags are
// carried along but not enforced.
void Translate::ToMgd(const Orlex::GigEProperty* native, GigEProperty& mgd) {
    mgd.propType(translate(native->propType));
    mgd.isReadable(ReadBool(native->isReadable));
    mgd.isWritable(ReadBool(native->isWritable));
    mgd.min(native->min);
    mgd.max(native->max);
    mgd.value(native->value);
}

// Neither isWritable nor the range is consulted: with min 0, max 100 and value 150, the record is
// written with 150.
void Translate::ToNative(const GigEProperty& mgd, Orlex::GigEProperty* native) {
    native->propType = translate(mgd.propType());
    WriteBool(mgd.isReadable(), native->isReadable);
    WriteBool(mgd.isWritable(), native->isWritable);
    native->min = mgd.min();
    native->max = mgd.max();
    native->value = mgd.value();
}

void Translate::ToMgd(const Orlex::GigEStreamChannel* native, GigEStreamChannel& mgd) {
    mgd.networkInterfaceIndex(native->networkInterfaceIndex);
    mgd.hostPort(native->hostPort);
    mgd.doNotFragment(ReadBool(native->doNotFragment));
    mgd.packetSize(native->packetSize);
    mgd.interPacketDelay(native->interPacketDelay);
    std::optional<IPAddress> destination;
    // The optional is always filled after this call, even for 0.0.0.0. A channel read from the
    // native side therefore has a destination when it is written back.
    ToMgd(&native->destinationIpAddress, destination);
    mgd.destinationIpAddress(destination);
    mgd.sourcePort(native->sourcePort);
}

void Translate::ToNative(const GigEStreamChannel& mgd, Orlex::GigEStreamChannel* native) {
    // The address goes first into a scratch field: an absent or short one fails before any
    // member of the record is written.
    Orlex::IPAddress destination;
    // An empty destination throws std::invalid_argument here. Keep this call ahead of the
    // assignments below; moved after them, a refused address would leave the record with new ports
    // and an old destination.
    ToNative(mgd.destinationIpAddress(), &destination);

    native->networkInterfaceIndex = mgd.networkInterfaceIndex();
    native->hostPort = mgd.hostPort();
    WriteBool(mgd.doNotFragment(), native->doNotFragment);
    native->packetSize = mgd.packetSize();
    native->interPacketDelay = mgd.interPacketDelay();
    // A plain assignment of the finished address, reached only once the conversion has succeeded.
    native->destinationIpAddress = destination;
    native->sourcePort = mgd.sourcePort();
}

void Translate::ToMgd(const Orlex::GigEConfig* native, GigEConfig& mgd) {
    mgd.enablePacketResend(ReadBool(native->enablePacketResend));
}

void Translate::ToNative(const GigEConfig& mgd, Orlex::GigEConfig* native) {
    WriteBool(mgd.enablePacketResend(), native->enablePacketResend);
}

// Holds limits and step sizes, with the two bit fields kept in native bit values as in
// Format7Info. There is no mode in this record, so nothing needs translate().
void Translate::ToMgd(const Orlex::GigEImageSettingsInfo* native, GigEImageSettingsInfo& mgd) {
    mgd.maxWidth(native->maxWidth);
    mgd.maxHeight(native->maxHeight);
    mgd.offsetHStepSize(native->offsetHStepSize);
    mgd.offsetVStepSize(native->offsetVStepSize);
    mgd.imageHStepSize(native->imageHStepSize);
    mgd.imageVStepSize(native->imageVStepSize);
    mgd.pixelFormatBitField(native->pixelFormatBitField);
    mgd.vendorPixelFormatBitField(native->vendorPixelFormatBitField);
}

// All eight fields are plain assignments, so the write has no refusal path of its own.
void Translate::ToNative(const GigEImageSettingsInfo& mgd, Orlex::GigEImageSettingsInfo* native) {
    native->maxWidth = mgd.maxWidth();
    native->maxHeight = mgd.maxHeight();
    native->offsetHStepSize = mgd.offsetHStepSize();
    native->offsetVStepSize = mgd.offsetVStepSize();
    native->imageHStepSize = mgd.imageHStepSize();
    native->imageVStepSize = mgd.imageVStepSize();
    native->pixelFormatBitField = mgd.pixelFormatBitField();
    native->vendorPixelFormatBitField = mgd.vendorPixelFormatBitField();
}

// Only the pixel format changes type; the region is handed over in the same units and origin.
void Translate::ToMgd(const Orlex::GigEImageSettings* native, GigEImageSettings& mgd) {
    mgd.offsetX(native->offsetX);
    mgd.offsetY(native->offsetY);
    mgd.width(native->width);
    mgd.height(native->height);
    mgd.pixelFormat(translate(native->pixelFormat));
}

// Offsets and sizes are not rounded to the steps in GigEImageSettingsInfo. With an offsetHStepSize
// of 8, an offsetX of 5 is written as 5, so the caller has to align it first.
void Translate::ToNative(const GigEImageSettings& mgd, Orlex::GigEImageSettings* native) {
    native->offsetX = mgd.offsetX();
    native->offsetY = mgd.offsetY();
    native->width = mgd.width();
    native->height = mgd.height();
    native->pixelFormat = translate(mgd.pixelFormat());
}

}  // namespace OrlexManaged
