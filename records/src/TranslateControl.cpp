// Property, trigger, strobe and look-up table conversions.

#include "records/src/FieldRules.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::CheckText;
using detail::ReadBool;
using detail::ReadText;
using detail::WriteBool;
using detail::WriteText;

// Converts property, trigger, strobe and look-up table records between their native and managed
// forms, one pair of overloads for each record. Flags cross through ReadBool and WriteBool,
// property types through translate(), and numbers and masks are handed over as they are. Nothing
// is compared across fields or records, so limits read from an info record are not applied to the
// matching settings record. The ToNative overloads do not clear their target first: a native
// member that is not assigned keeps what the caller put there.
void Translate::ToMgd(const Orlex::PropertyInfo* native, CameraPropertyInfo& mgd) {
    mgd.type(translate(native->type));
    mgd.present(ReadBool(native->present));
    mgd.autoSupported(ReadBool(native->autoSupported));
    mgd.manualSupported(ReadBool(native->manualSupported));
    mgd.onOffSupported(ReadBool(native->onOffSupported));
    mgd.onePushSupported(ReadBool(native->onePushSupported));
    mgd.absValSupported(ReadBool(native->absValSupported));
    mgd.readOutSupported(ReadBool(native->readOutSupported));
    mgd.min(native->min);
    mgd.max(native->max);
    mgd.absMin(native->absMin);
    mgd.absMax(native->absMax);
    mgd.units(ReadText(native->units));
    mgd.unitAbbr(ReadText(native->unitAbbr));
}

void Translate::ToNative(const CameraPropertyInfo& mgd, Orlex::PropertyInfo* native) {
    // Both texts are checked before anything is written, so a rejected record leaves the
    // native record as it was.
    const std::string& units = mgd.units();
    const std::string& unitAbbr = mgd.unitAbbr();
    // sizeof does not evaluate its operand, so this reads only the array size of the native field,
    // at compile time. The limit follows the field if its length changes, and the label names the
    // managed field being checked.
    CheckText<sizeof native->units>(units, "CameraPropertyInfo.units");
    CheckText<sizeof native->unitAbbr>(unitAbbr, "CameraPropertyInfo.unitAbbr");

    // First write to the native record. translate() is evaluated before the store, so the record
    // is still unchanged while it runs.
    native->type = translate(mgd.type());
    WriteBool(mgd.present(), native->present);
    WriteBool(mgd.autoSupported(), native->autoSupported);
    WriteBool(mgd.manualSupported(), native->manualSupported);
    WriteBool(mgd.onOffSupported(), native->onOffSupported);
    WriteBool(mgd.onePushSupported(), native->onePushSupported);
    WriteBool(mgd.absValSupported(), native->absValSupported);
    WriteBool(mgd.readOutSupported(), native->readOutSupported);
    native->min = mgd.min();
    native->max = mgd.max();
    native->absMin = mgd.absMin();
    native->absMax = mgd.absMax();
    // Both strings have passed CheckText against the sizes of these same two fields. A new text
    // field needs its own check above as well as its write here, or a rejected text could leave
    // the record half written.
    WriteText(units, native->units);
    WriteText(unitAbbr, native->unitAbbr);
}

// absControl does not select between the values: with absControl true and valueA 500, valueA is
// still passed on beside absValue. Deciding which one counts is left to the reader of the record.
void Translate::ToMgd(const Orlex::Property* native, CameraProperty& mgd) {
    mgd.type(translate(native->type));
    mgd.present(ReadBool(native->present));
    mgd.absControl(ReadBool(native->absControl));
    mgd.onePush(ReadBool(native->onePush));
    mgd.onOff(ReadBool(native->onOff));
    mgd.autoManualMode(ReadBool(native->autoManualMode));
    mgd.valueA(native->valueA);
    mgd.valueB(native->valueB);
    mgd.absValue(native->absValue);
}

// Needs no checking pass like the one for CameraPropertyInfo, because the record has no text that
// could be too long for its field.
void Translate::ToNative(const CameraProperty& mgd, Orlex::Property* native) {
    native->type = translate(mgd.type());
    WriteBool(mgd.present(), native->present);
    WriteBool(mgd.absControl(), native->absControl);
    WriteBool(mgd.onePush(), native->onePush);
    WriteBool(mgd.onOff(), native->onOff);
    WriteBool(mgd.autoManualMode(), native->autoManualMode);
    native->valueA = mgd.valueA();
    native->valueB = mgd.valueB();
    native->absValue = mgd.absValue();
}

// sourceMask and modeMask are passed on whole, with no bit decoded, so the managed masks use the
// native bit layout: 0x05 stays 0x05.
void Translate::ToMgd(const Orlex::TriggerModeInfo* native, TriggerModeInfo& mgd) {
    mgd.present(ReadBool(native->present));
    mgd.readOutSupported(ReadBool(native->readOutSupported));
    mgd.onOffSupported(ReadBool(native->onOffSupported));
    mgd.polaritySupported(ReadBool(native->polaritySupported));
    mgd.valueReadable(ReadBool(native->valueReadable));
    mgd.sourceMask(native->sourceMask);
    mgd.softwareTriggerSupported(ReadBool(native->softwareTriggerSupported));
    mgd.modeMask(native->modeMask);
}

void Translate::ToNative(const TriggerModeInfo& mgd, Orlex::TriggerModeInfo* native) {
    WriteBool(mgd.present(), native->present);
    WriteBool(mgd.readOutSupported(), native->readOutSupported);
    WriteBool(mgd.onOffSupported(), native->onOffSupported);
    WriteBool(mgd.polaritySupported(), native->polaritySupported);
    WriteBool(mgd.valueReadable(), native->valueReadable);
    native->sourceMask = mgd.sourceMask();
    WriteBool(mgd.softwareTriggerSupported(), native->softwareTriggerSupported);
    native->modeMask = mgd.modeMask();
}

// onOff is a flag, but polarity is passed on as a number and does not go through ReadBool. Keep it
// that way in both directions, so that the value read is the value written back.
void Translate::ToMgd(const Orlex::TriggerMode* native, TriggerMode& mgd) {
    mgd.onOff(ReadBool(native->onOff));
    mgd.polarity(native->polarity);
    mgd.source(native->source);
    mgd.mode(native->mode);
    mgd.parameter(native->parameter);
}

// Source, mode and polarity are not held against the masks and flags of a TriggerModeInfo; a value
// the camera does not offer is written all the same.
void Translate::ToNative(const TriggerMode& mgd, Orlex::TriggerMode* native) {
    WriteBool(mgd.onOff(), native->onOff);
    native->polarity = mgd.polarity();
    native->source = mgd.source();
    native->mode = mgd.mode();
    native->parameter = mgd.parameter();
}

// minValue and maxValue are only reported here. They are neither ordered nor used to limit a
// StrobeControl.
void Translate::ToMgd(const Orlex::StrobeInfo* native, StrobeInfo& mgd) {
    mgd.source(native->source);
    mgd.present(ReadBool(native->present));
    mgd.readOutSupported(ReadBool(native->readOutSupported));
    mgd.onOffSupported(ReadBool(native->onOffSupported));
    mgd.polaritySupported(ReadBool(native->polaritySupported));
    mgd.minValue(native->minValue);
    mgd.maxValue(native->maxValue);
}

// Mirrors the conversion above field for field. A field added to one direction must be added to
// the other, or a round trip loses it.
void Translate::ToNative(const StrobeInfo& mgd, Orlex::StrobeInfo* native) {
    native->source = mgd.source();
    WriteBool(mgd.present(), native->present);
    WriteBool(mgd.readOutSupported(), native->readOutSupported);
    WriteBool(mgd.onOffSupported(), native->onOffSupported);
    WriteBool(mgd.polaritySupported(), native->polaritySupported);
    native->minValue = mgd.minValue();
    native->maxValue = mgd.maxValue();
}

// delay and duration keep the native unit and scale, since no factor is applied in either
// direction.
void Translate::ToMgd(const Orlex::StrobeControl* native, StrobeControl& mgd) {
    mgd.source(native->source);
    mgd.onOff(ReadBool(native->onOff));
    mgd.polarity(native->polarity);
    mgd.delay(native->delay);
    mgd.duration(native->duration);
}

// Writes delay and duration without clamping: with a maxValue of 60 in the StrobeInfo, a delay of
// 100 still reaches the native record.
void Translate::ToNative(const StrobeControl& mgd, Orlex::StrobeControl* native) {
    native->source = mgd.source();
    WriteBool(mgd.onOff(), native->onOff);
    native->polarity = mgd.polarity();
    native->delay = mgd.delay();
    native->duration = mgd.duration();
}

// Describes the table only; no table entries are moved here. The sizes are passed on even when
// supported is false, so check that flag before using them.
void Translate::ToMgd(const Orlex::LUTData* native, LutData& mgd) {
    mgd.supported(ReadBool(native->supported));
    mgd.enabled(ReadBool(native->enabled));
    mgd.numBanks(native->numBanks);
    mgd.numChannels(native->numChannels);
    mgd.inputBitDepth(native->inputBitDepth);
    mgd.outputBitDepth(native->outputBitDepth);
    mgd.numEntries(native->numEntries);
}

// numEntries is not worked out from the bit depth: a record with inputBitDepth 9 and 100 entries
// is written as 9 and 100, although 9 bits can address 512.
void Translate::ToNative(const LutData& mgd, Orlex::LUTData* native) {
    WriteBool(mgd.supported(), native->supported);
    WriteBool(mgd.enabled(), native->enabled);
    native->numBanks = mgd.numBanks();
    native->numChannels = mgd.numChannels();
    native->inputBitDepth = mgd.inputBitDepth();
    native->outputBitDepth = mgd.outputBitDepth();
    native->numEntries = mgd.numEntries();
}

}  // namespace OrlexManaged
