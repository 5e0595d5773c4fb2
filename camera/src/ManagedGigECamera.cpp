// The GigE operations of ManagedGigECamera: the GigE view of the native camera, one native call,
// check, convert back.

#include <OrlexManaged/ManagedGigECamera.h>

#include <algorithm>
#include <string>
#include <vector>

#include <Orlex/GigECamera.h>
#include <Orlex/Records.h>

#include "core/src/Check.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

// Forwards register, memory, property, stream, imaging and configuration requests to the native
// GigE camera and turns failed results into exceptions. Each operation reaches the native object
// through GigE(), a checked downcast of what Native() returns, so a camera of another kind is
// refused before any request is made on it. Inputs are converted to native types before the call,
// and outputs are converted or copied back only after Check has passed, so a failed call throws
// without delivering a result. Nothing is cached here between calls.
Orlex::GigECamera& ManagedGigECamera::GigE(const char* operation) const {
    auto* gigE = dynamic_cast<Orlex::GigECamera*>(&Native(operation));
    if (gigE == nullptr) {
        // NotSupported is not Ok, so Check throws and the dereference below is reached only with a
        // non-null pointer. The operation name leads the message, as in "ReadGVCPRegister: the
        // camera object holds...".
        detail::Check(ORLEX_ERROR(
            Orlex::ErrorType::NotSupported,
            std::string(operation) + ": the camera object holds a camera that is not GigE"));
    }
    return *gigE;
}

void ManagedGigECamera::WriteGVCPRegister(uint32_t address, uint32_t value, bool broadcast) {
    detail::Check(GigE("WriteGVCPRegister").WriteGVCPRegister(address, value, broadcast));
}

void ManagedGigECamera::WriteGVCPRegister(uint32_t address, uint32_t value) {
    // Broadcast is off unless the caller asks for it through the three-argument overload, which
    // also does the checking.
    WriteGVCPRegister(address, value, false);
}

uint32_t ManagedGigECamera::ReadGVCPRegister(uint32_t address) {
    // The native call writes through a pointer, so the result lands in a local that is returned
    // only once Check has passed.
    unsigned int value = 0;
    detail::Check(GigE("ReadGVCPRegister").ReadGVCPRegister(address, &value));
    return value;
}

void ManagedGigECamera::WriteGVCPRegisterBlock(uint32_t address, std::span<const uint32_t> buffer) {
    Orlex::GigECamera& camera = GigE("WriteGVCPRegisterBlock");
    // The elements are copied into a vector of the native element type, so the native call works
    // on this copy and not on the caller's read-only span. The length passed below counts
    // registers, not bytes: three values are sent as 3.
    std::vector<unsigned int> temp(buffer.begin(), buffer.end());
    detail::Check(camera.WriteGVCPRegisterBlock(address, temp.data(),
                                                static_cast<unsigned int>(temp.size())));
}

void ManagedGigECamera::ReadGVCPRegisterBlock(uint32_t address, std::span<uint32_t> buffer) {
    Orlex::GigECamera& camera = GigE("ReadGVCPRegisterBlock");
    // Sized from the caller's span, which therefore decides how many registers are read. The zero
    // fill gives every element a defined value before the native call.
    std::vector<unsigned int> temp(buffer.size(), 0u);
    detail::Check(
        camera.ReadGVCPRegisterBlock(address, temp.data(), static_cast<unsigned int>(temp.size())));
    // Reached only after a successful read, so the caller's buffer keeps its old contents when
    // Check throws. Both ranges have the same length, so the copy cannot run past the span.
    std::copy(temp.begin(), temp.end(), buffer.begin());
}

void ManagedGigECamera::WriteGVCPMemory(uint32_t address, std::span<const uint8_t> buffer) {
    Orlex::GigECamera& camera = GigE("WriteGVCPMemory");
    std::vector<unsigned char> temp(buffer.begin(), buffer.end());
    // Unlike the register block calls, the length here is a count of 4-byte units and not of
    // elements: a 16-byte buffer is passed as 4. Passing the byte count instead would ask for four
    // times the data held in temp.
    detail::Check(
        camera.WriteGVCPMemory(address, temp.data(), static_cast<unsigned int>(temp.size() / 4)));
}

void ManagedGigECamera::ReadGVCPMemory(uint32_t address, std::span<uint8_t> buffer) {
    Orlex::GigECamera& camera = GigE("ReadGVCPMemory");
    std::vector<unsigned char> temp(buffer.size(), 0u);
    // The length is again in 4-byte units, so 64 bytes are requested as 16. The bytes go to temp
    // first, which leaves the caller's buffer untouched if the read fails.
    detail::Check(
        camera.ReadGVCPMemory(address, temp.data(), static_cast<unsigned int>(temp.size() / 4)));
    std::copy(temp.begin(), temp.end(), buffer.begin());
}

GigEProperty ManagedGigECamera::GetGigEProperty(GigEPropertyType propType) {
    Orlex::GigECamera& camera = GigE("GetGigEProperty");
    Orlex::GigEProperty native;
    // The property type goes in before the call because it selects which property is asked for;
    // the rest of the record is read back from the same object afterwards.
    native.propType = Translate::translate(propType);
    detail::Check(camera.GetGigEProperty(&native));
    GigEProperty prop;
    Translate::ToMgd(&native, prop);
    return prop;
}

void ManagedGigECamera::SetGigEProperty(const GigEProperty& prop) {
    Orlex::GigECamera& camera = GigE("SetGigEProperty");
    Orlex::GigEProperty native;
    Translate::ToNative(prop, &native);
    // No separate selector is passed: the native record is the only argument, so the property to
    // set has to come from the caller's record.
    detail::Check(camera.SetGigEProperty(&native));
}

uint32_t ManagedGigECamera::GetNumStreamChannels() {
    unsigned int count = 0;
    detail::Check(GigE("GetNumStreamChannels").GetNumStreamChannels(&count));
    return count;
}

GigEStreamChannel ManagedGigECamera::GetGigEStreamChannelInfo(uint32_t channel) {
    Orlex::GigECamera& camera = GigE("GetGigEStreamChannelInfo");
    Orlex::GigEStreamChannel native;
    // The channel number is passed on without a range check here; a number the camera refuses
    // comes back as an error and is thrown.
    detail::Check(camera.GetGigEStreamChannelInfo(channel, &native));
    GigEStreamChannel info;
    Translate::ToMgd(&native, info);
    return info;
}

void ManagedGigECamera::SetGigEStreamChannelInfo(uint32_t channel,
                                                 const GigEStreamChannel& channelInfo) {
    Orlex::GigECamera& camera = GigE("SetGigEStreamChannelInfo");
    Orlex::GigEStreamChannel native;
    // The conversion must come before the call, since the native side receives only this local
    // record and not the caller's.
    Translate::ToNative(channelInfo, &native);
    detail::Check(camera.SetGigEStreamChannelInfo(channel, &native));
}

bool ManagedGigECamera::QueryGigEImagingMode(Mode mode) {
    Orlex::GigECamera& camera = GigE("QueryGigEImagingMode");
    // An unsupported mode is reported by this flag as a normal false return; only a failure of the
    // query itself throws.
    bool supported = false;
    detail::Check(camera.QueryGigEImagingMode(Translate::translate(mode), &supported));
    return supported;
}

Mode ManagedGigECamera::GetGigEImagingMode() {
    Orlex::GigECamera& camera = GigE("GetGigEImagingMode");
    // Mode0 is just a defined starting value. It is not a fallback, because a failed call throws
    // before the mode is translated.
    Orlex::Mode mode = Orlex::Mode::Mode0;
    detail::Check(camera.GetGigEImagingMode(&mode));
    return Translate::translate(mode);
}

void ManagedGigECamera::SetGigEImagingMode(Mode mode) {
    Orlex::GigECamera& camera = GigE("SetGigEImagingMode");
    detail::Check(camera.SetGigEImagingMode(Translate::translate(mode)));
}

GigEImageSettingsInfo ManagedGigECamera::GetGigEImageSettingsInfo() {
    Orlex::GigECamera& camera = GigE("GetGigEImageSettingsInfo");
    Orlex::GigEImageSettingsInfo native;
    detail::Check(camera.GetGigEImageSettingsInfo(&native));
    GigEImageSettingsInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

GigEImageSettings ManagedGigECamera::GetGigEImageSettings() {
    Orlex::GigECamera& camera = GigE("GetGigEImageSettings");
    Orlex::GigEImageSettings native;
    detail::Check(camera.GetGigEImageSettings(&native));
    GigEImageSettings settings;
    Translate::ToMgd(&native, settings);
    return settings;
}

void ManagedGigECamera::SetGigEImageSettings(const GigEImageSettings& settings) {
    Orlex::GigECamera& camera = GigE("SetGigEImageSettings");
    Orlex::GigEImageSettings native;
    Translate::ToNative(settings, &native);
    // The whole settings record is handed over in one call, so a caller who wants to change one
    // field can start from GetGigEImageSettings and send the modified record back.
    detail::Check(camera.SetGigEImageSettings(&native));
}

uint32_t ManagedGigECamera::DiscoverGigEPacketSize() {
    unsigned int size = 0;
    detail::Check(GigE("DiscoverGigEPacketSize").DiscoverGigEPacketSize(&size));
    return size;
}

void ManagedGigECamera::GetGigEImageBinningSettings(uint32_t& horzBinningValue,
                                                    uint32_t& vertBinningValue) {
    Orlex::GigECamera& camera = GigE("GetGigEImageBinningSettings");
    unsigned int h = 0, v = 0;
    detail::Check(camera.GetGigEImageBinningSettings(&h, &v));
    // The caller's references are assigned only after the check, so both keep their earlier values
    // if the call fails.
    horzBinningValue = h;
    vertBinningValue = v;
}

void ManagedGigECamera::SetGigEImageBinningSettings(uint32_t horzBinnningValue,
                                                    uint32_t vertBinnningValue) {
    detail::Check(GigE("SetGigEImageBinningSettings")
                      .SetGigEImageBinningSettings(horzBinnningValue, vertBinnningValue));
}

// The native record is prepared with the flag clear and the two words at their defaults (3 and
// 20000) whatever the camera held; only the flag crosses the conversion.
GigEConfig ManagedGigECamera::GetGigEConfig() {
    Orlex::GigECamera& camera = GigE("GetGigEConfig");
    Orlex::GigEConfig native;
    native.enablePacketResend = false;
    native.configWord1 = 3;
    native.configWord2 = 20000;
    detail::Check(camera.GetGigEConfig(&native));
    GigEConfig config;
    Translate::ToMgd(&native, config);
    return config;
}

void ManagedGigECamera::SetGigEConfig(const GigEConfig& config) {
    Orlex::GigECamera& camera = GigE("SetGigEConfig");
    Orlex::GigEConfig native;
    native.enablePacketResend = false;
    native.configWord1 = 3;
    native.configWord2 = 20000;
    // The defaults must be in place before this conversion, which then puts the caller's flag over
    // the false set above. The two words stay as they are, so each call sends 3 and 20000 with the
    // chosen flag.
    Translate::ToNative(config, &native);
    detail::Check(camera.SetGigEConfig(&native));
}

}  // namespace OrlexManaged
