// The control operations of ManagedCameraBase: convert, call the native camera once, check,
// convert back.

#include <stdexcept>
#include <string>
#include <vector>

#include <Orlex/Camera.h>
#include <Orlex/CameraBase.h>
#include <Orlex/Records.h>
#include <OrlexManaged/FormatRecords.h>
#include <OrlexManaged/ManagedCameraBase.h>
#include <OrlexManaged/MetadataRecords.h>

#include "core/src/Check.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

// The native record carries both the question and the answer: type must be set before the call to
// say which property is meant, and the same record is then translated for the caller.
CameraPropertyInfo ManagedCameraBase::GetPropertyInfo(PropertyType type) {
    Orlex::PropertyInfo native;
    native.type = Translate::translate(type);
    detail::Check(Native("GetPropertyInfo").GetPropertyInfo(&native));
    CameraPropertyInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

CameraProperty ManagedCameraBase::GetProperty(PropertyType type) {
    Orlex::Property native;
    // The key for the lookup, as in GetPropertyInfo; without it the library would not be told
    // which property to read.
    native.type = Translate::translate(type);
    detail::Check(Native("GetProperty").GetProperty(&native));
    CameraProperty prop;
    Translate::ToMgd(&native, prop);
    return prop;
}

// The native record is built from camProperty alone. The current value is not read and merged
// first, so the caller supplies the complete property.
void ManagedCameraBase::SetProperty(const CameraProperty& camProperty, bool broadcast) {
    Orlex::Property native;
    Translate::ToNative(camProperty, &native);
    detail::Check(Native("SetProperty").SetProperty(&native, broadcast));
}

// Addresses this camera without broadcast by forwarding false to the other overload.
void ManagedCameraBase::SetProperty(const CameraProperty& camProperty) {
    SetProperty(camProperty, false);
}

uint32_t ManagedCameraBase::GetGPIOPinDirection(uint32_t pin) {
    unsigned int direction = 0;
    // Check runs before the return, so the initial 0 in direction is never handed out after a
    // failed call.
    detail::Check(Native("GetGPIOPinDirection").GetGPIOPinDirection(pin, &direction));
    return direction;
}

void ManagedCameraBase::SetGPIOPinDirection(uint32_t pin, uint32_t direction, bool broadcast) {
    detail::Check(Native("SetGPIOPinDirection").SetGPIOPinDirection(pin, direction, broadcast));
}

// Forwards with broadcast off, like the short form of SetProperty.
void ManagedCameraBase::SetGPIOPinDirection(uint32_t pin, uint32_t direction) {
    SetGPIOPinDirection(pin, direction, false);
}

TriggerModeInfo ManagedCameraBase::GetTriggerModeInfo() {
    Orlex::TriggerModeInfo native;
    detail::Check(Native("GetTriggerModeInfo").GetTriggerModeInfo(&native));
    TriggerModeInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

TriggerMode ManagedCameraBase::GetTriggerMode() {
    Orlex::TriggerMode native;
    detail::Check(Native("GetTriggerMode").GetTriggerMode(&native));
    TriggerMode mode;
    Translate::ToMgd(&native, mode);
    return mode;
}

void ManagedCameraBase::SetTriggerMode(const TriggerMode& triggerMode) {
    Orlex::TriggerMode native;
    Translate::ToNative(triggerMode, &native);
    // The flag after the record is fixed at false; this method gives its caller no way to change
    // it.
    detail::Check(Native("SetTriggerMode").SetTriggerMode(&native, false));
}

void ManagedCameraBase::FireSoftwareTrigger(bool broadcast) {
    detail::Check(Native("FireSoftwareTrigger").FireSoftwareTrigger(broadcast));
}

CameraPropertyInfo ManagedCameraBase::GetTriggerDelayInfo() {
    Orlex::PropertyInfo native;  // no key: the library says which property it describes
    detail::Check(Native("GetTriggerDelayInfo").GetTriggerDelayInfo(&native));
    CameraPropertyInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

CameraProperty ManagedCameraBase::GetTriggerDelay() {
    // No type is set here either, as in GetTriggerDelayInfo: the call itself determines the
    // property.
    Orlex::Property native;
    detail::Check(Native("GetTriggerDelay").GetTriggerDelay(&native));
    CameraProperty prop;
    Translate::ToMgd(&native, prop);
    return prop;
}

void ManagedCameraBase::SetTriggerDelay(const CameraProperty& triggerDelay, bool broadcast) {
    Orlex::Property native;
    Translate::ToNative(triggerDelay, &native);
    detail::Check(Native("SetTriggerDelay").SetTriggerDelay(&native, broadcast));
}

// Forwards with broadcast off; a caller that wants a broadcast uses the overload with the flag.
void ManagedCameraBase::SetTriggerDelay(const CameraProperty& triggerDelay) {
    SetTriggerDelay(triggerDelay, false);
}

StrobeInfo ManagedCameraBase::GetStrobeInfo(uint32_t source) {
    Orlex::StrobeInfo native;
    // Selects the strobe source being asked about, so it has to be in the record before the call.
    native.source = source;
    detail::Check(Native("GetStrobeInfo").GetStrobeInfo(&native));
    StrobeInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

StrobeControl ManagedCameraBase::GetStrobe(uint32_t source) {
    Orlex::StrobeControl native;
    // The source is the input part of this record, just as in GetStrobeInfo.
    native.source = source;
    detail::Check(Native("GetStrobe").GetStrobe(&native));
    StrobeControl strobe;
    Translate::ToMgd(&native, strobe);
    return strobe;
}

void ManagedCameraBase::SetStrobe(const StrobeControl& strobeControl) {
    Orlex::StrobeControl native;
    Translate::ToNative(strobeControl, &native);
    // As in SetTriggerMode, the flag is fixed at false.
    detail::Check(Native("SetStrobe").SetStrobe(&native, false));
}

LutData ManagedCameraBase::GetLUTInfo() {
    Orlex::LUTData native;
    detail::Check(Native("GetLUTInfo").GetLUTInfo(&native));
    LutData data;
    Translate::ToMgd(&native, data);
    return data;
}

// The answers are collected in locals and copied out after Check, so a failed call leaves both of
// the caller's variables as they were.
void ManagedCameraBase::GetLUTBankInfo(uint32_t bank, bool& readSupported, bool& writeSupported) {
    bool read = false;
    bool write = false;
    detail::Check(Native("GetLUTBankInfo").GetLUTBankInfo(bank, &read, &write));
    readSupported = read;
    writeSupported = write;
}

uint32_t ManagedCameraBase::GetActiveLUTBank() {
    unsigned int bank = 0;
    detail::Check(Native("GetActiveLUTBank").GetActiveLUTBank(&bank));
    return bank;
}

void ManagedCameraBase::SetActiveLUTBank(uint32_t activeBank) {
    detail::Check(Native("SetActiveLUTBank").SetActiveLUTBank(activeBank));
}

void ManagedCameraBase::EnableLUT(bool on) {
    detail::Check(Native("EnableLUT").EnableLUT(on));
}

// The length of entries decides how many values are requested; the unnamed size argument plays no
// part. A span of 256 elements asks the library for 256 entries whatever that argument says.
void ManagedCameraBase::GetLUTChannel(uint32_t bank, uint32_t channel, uint32_t,
                                      std::span<uint32_t> entries) {
    std::vector<unsigned int> temp(entries.size(), 0u);
    detail::Check(
        Native("GetLUTChannel")
            .GetLUTChannel(bank, channel, static_cast<unsigned int>(temp.size()), temp.data()));
    // Copied only after success, so a failed read leaves the caller's entries untouched. Both
    // sides have the same length because temp was sized from entries.
    std::copy(temp.begin(), temp.end(), entries.begin());
}

void ManagedCameraBase::SetLUTChannel(uint32_t bank, uint32_t channel, uint32_t sizeEntries,
                                      std::span<const uint32_t> entries) {
    // Keeps the library from being told of more entries than exist. With 256 entries given, a
    // sizeEntries of 257 throws before the camera is touched, while 128 is accepted and offers
    // only the first 128. The test comes before Native, so a bad size is reported even when no
    // camera is held.
    if (sizeEntries > entries.size()) {
        throw std::invalid_argument("SetLUTChannel: sizeEntries " + std::to_string(sizeEntries) +
                                    " exceeds the " + std::to_string(entries.size()) +
                                    " entries given");
    }
    // The library takes unsigned int elements, so the values are copied into a vector of that
    // type, which lives until the call has returned.
    const std::vector<unsigned int> temp(entries.begin(), entries.end());
    detail::Check(Native("SetLUTChannel").SetLUTChannel(bank, channel, sizeEntries, temp.data()));
}

uint32_t ManagedCameraBase::GetMemoryChannel() {
    unsigned int channel = 0;
    detail::Check(Native("GetMemoryChannel").GetMemoryChannel(&channel));
    return channel;
}

void ManagedCameraBase::SaveToMemoryChannel(uint32_t channel) {
    detail::Check(Native("SaveToMemoryChannel").SaveToMemoryChannel(channel));
}

void ManagedCameraBase::RestoreFromMemoryChannel(uint32_t channel) {
    detail::Check(Native("RestoreFromMemoryChannel").RestoreFromMemoryChannel(channel));
}

uint32_t ManagedCameraBase::GetMemoryChannelInfo() {
    unsigned int count = 0;
    detail::Check(Native("GetMemoryChannelInfo").GetMemoryChannelInfo(&count));
    return count;
}

EmbeddedImageInfo ManagedCameraBase::GetEmbeddedImageInfo() {
    Orlex::EmbeddedImageInfo native;
    detail::Check(Native("GetEmbeddedImageInfo").GetEmbeddedImageInfo(&native));
    EmbeddedImageInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

// Sends a record made only from info, without consulting the camera's present setting. To change
// one item and keep the others, start from the result of GetEmbeddedImageInfo.
void ManagedCameraBase::SetEmbeddedImageInfo(const EmbeddedImageInfo& info) {
    Orlex::EmbeddedImageInfo native;
    Translate::ToNative(info, &native);
    detail::Check(Native("SetEmbeddedImageInfo").SetEmbeddedImageInfo(&native));
}

TimeStamp ManagedCameraBase::GetCycleTime() {
    Orlex::TimeStamp native;
    detail::Check(Native("GetCycleTime").GetCycleTime(&native));
    TimeStamp stamp;
    Translate::ToMgd(&native, stamp);
    return stamp;
}

CameraStats ManagedCameraBase::GetStats() {
    Orlex::CameraStats native;
    detail::Check(Native("GetStats").GetStats(&native));
    CameraStats stats;
    Translate::ToMgd(&native, stats);
    return stats;
}

void ManagedCameraBase::ResetStats() {
    detail::Check(Native("ResetStats").ResetStats());
}

void ManagedCameraBase::WriteRegister(uint32_t address, uint32_t value, bool broadcast) {
    detail::Check(Native("WriteRegister").WriteRegister(address, value, broadcast));
}

// Forwards with broadcast off, so only the held camera is addressed.
void ManagedCameraBase::WriteRegister(uint32_t address, uint32_t value) {
    WriteRegister(address, value, false);
}

uint32_t ManagedCameraBase::ReadRegister(uint32_t address) {
    unsigned int value = 0;
    // A failure leaves by exception here, so a returned 0 comes from a call that succeeded and is
    // not a sign of an error.
    detail::Check(Native("ReadRegister").ReadRegister(address, &value));
    return value;
}

// The two address parts are passed on separately and never joined here. The length is counted in
// 32-bit values, not bytes: a buffer of four elements is sent with a count of 4, not 16.
void ManagedCameraBase::WriteRegisterBlock(uint16_t addressHigh, uint32_t addressLow,
                                           std::span<const uint32_t> buffer) {
    const std::vector<unsigned int> temp(buffer.begin(), buffer.end());
    detail::Check(Native("WriteRegisterBlock")
                      .WriteRegisterBlock(addressHigh, addressLow, temp.data(),
                                          static_cast<unsigned int>(temp.size())));
}

void ManagedCameraBase::ReadRegisterBlock(uint16_t addressHigh, uint32_t addressLow,
                                          std::span<uint32_t> buffer) {
    // Reading goes through a temporary of the buffer's length. If the call fails, the exception
    // skips the copy below and the caller's buffer keeps its old contents.
    std::vector<unsigned int> temp(buffer.size(), 0u);
    detail::Check(Native("ReadRegisterBlock")
                      .ReadRegisterBlock(addressHigh, addressLow, temp.data(),
                                         static_cast<unsigned int>(temp.size())));
    std::copy(temp.begin(), temp.end(), buffer.begin());
}

// Prepares the callback as BindCallback does but registers nothing with the native camera: the
// caller must pass the returned pair to the library. It does not go through Native, so it also
// succeeds when no camera is held. The pair contains a raw pointer to this object, which must
// therefore outlive any use the library makes of it.
std::pair<ImageCallbackDelegate, const void*> ManagedCameraBase::BindForSyncStart(
    ImageEventCallback callback) {
    m_internalDelegate = &ManagedCameraBase::OnNativeCallbackTrampoline;
    auto shared = std::make_shared<const ImageEventCallback>(std::move(callback));
    {
        // OnNativeCallback takes the same mutex to fetch the callback, so a replacement during
        // delivery is seen whole or not at all.
        std::lock_guard lock(m_delegateMutex);
        m_externalDelegate = std::move(shared);
    }
    return {m_internalDelegate, static_cast<const void*>(this)};
}

// Asks the Camera class rather than a held camera, so it works before Connect.
std::string ManagedCameraBase::GetRegisterString(uint32_t registerVal) {
    const char* text = Orlex::Camera::GetRegisterString(registerVal);
    // A std::string can't be built from a null pointer, so null becomes an empty string. Otherwise
    // the text is copied, and the caller doesn't depend on the library's storage.
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace OrlexManaged
