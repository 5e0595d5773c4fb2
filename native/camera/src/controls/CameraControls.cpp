// The camera control operations: admission, fault points and broadcast here; the controls
// themselves in ControlModel (IidcControls over the session's registers).

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <Orlex/Camera.h>
#include <Orlex/CameraBase.h>

#include "native/camera/src/CameraCore.h"
#include "native/camera/src/controls/ControlModel.h"
#include "native/camera/src/controls/Controls.h"
#include "native/camera/src/controls/RegisterMap.h"
#include "native/camera/src/controls/SessionRegisters.h"
#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex {

namespace detail {

namespace {

using Simulation::Operation;

// Every camera object's core, for broadcast writes.
struct Cameras {
    // Guards `cores`. Its holders only touch the list and let go before a core's own mutex is
    // taken, so the two locks are not nested here.
    std::mutex mutex;
    // Weak, so that being listed does not keep a destroyed camera's core alive. Dead entries stay
    // until LiveCameras next walks the list.
    std::vector<std::weak_ptr<CameraCore>> cores;
};

// The list is made on the first call, which C++ guards against two threads at once, so it exists
// however early a camera registers.
Cameras& AllCameras() {
    static Cameras cameras;
    return cameras;
}

}  // namespace

// Returns a snapshot of strong references, so a core in it stays alive while the caller works on
// it, even if its camera object goes meanwhile. The list's mutex is released on return: a slow
// write to one camera does not hold up the registration of another.
std::vector<std::shared_ptr<CameraCore>> LiveCameras() {
    Cameras& c = AllCameras();
    std::lock_guard lock(c.mutex);
    std::vector<std::shared_ptr<CameraCore>> out;
    for (auto it = c.cores.begin(); it != c.cores.end();) {
        if (auto core = it->lock()) {
            out.push_back(std::move(core));
            ++it;
        } else {
            // erase already returns the entry after the removed one, so the iterator must not
            // advance here as well, or that entry would be skipped. With A, expired B, C, the step
            // at B leads straight to C.
            it = c.cores.erase(it);
        }
    }
    return out;
}

namespace {

// Runs `body` on the controls of `core`'s connected camera.
template <typename Body>
Error OnControls(CameraCore& core, const char* operation, Body body) {
    // The register access and the IIDC controls live on the stack for this one call, under the
    // core's lock. `body` must not keep the ControlModel it gets, and must not call back into
    // anything that takes the core's mutex, which is not recursive.
    return core.WithSession(operation, [&](Session& session) {
        SessionRegisters registers(session, core.FailuresLocked());
        IidcControls iidc(registers);
        // A camera that names features brings its own controls; the others speak IIDC.
        ControlModel* features = session.FeatureControls();
        // The cast gives both branches of the conditional the same base type, so `body` works on
        // the chosen object itself through a reference.
        Error e = body(features != nullptr ? *features : static_cast<ControlModel&>(iidc));
        if (e != ErrorType::Ok) {
            // Puts the public operation's name before the description and keeps the error type, so
            // that callers can still tell errors apart by type whichever control model answered.
            return ORLEX_ERROR(e.GetType(), std::string(operation) + ": " + e.GetDescription(), &e);
        }
        return Error();
    });
}

}  // namespace

// There is no check for duplicates: a core registered twice would be written twice by a broadcast,
// so register each core once.
void RegisterCamera(const std::shared_ptr<CameraCore>& core) {
    Cameras& c = AllCameras();
    std::lock_guard lock(c.mutex);
    c.cores.push_back(core);
}

// The shared path of the controls and the raw register calls. The mutex is held from the presence
// check until after the embedded values are refreshed, so the session cannot be replaced under
// `body`, and the members whose names end in Locked may be used inside it.
Error CameraCore::WithSession(const char* operation, const std::function<Error(Session&)>& body) {
    Lock lock(m_mutex);
    // Controls have the admission of GetConfiguration: connected, capturing or not.
    if (Error e = CheckPresent(CameraOp::GetConfiguration); e != ErrorType::Ok) {
        // The check ran under the name GetConfiguration, but the caller should read its own
        // operation. The part before the first ": " is exchanged: "GetConfiguration: gone" has it
        // at index 16, and becomes "SetProperty: gone". A text without ": " is kept whole and gets
        // the name in front.
        std::string text = e.GetDescription();
        const size_t colon = text.find(": ");
        text = std::string(operation) +
               (colon == std::string::npos ? ": " + text : text.substr(colon));
        return ORLEX_ERROR(e.GetType(), text, &e);
    }
    // The session is dereferenced without a null test; the successful presence check above, made
    // under the same lock, is what this relies on.
    Error result = body(*m_session);
    // A write may have changed which values frames carry. Not after a failure: the read would
    // meet the next planned fault of the session.
    if (result == ErrorType::Ok) {
        // This follows successful reads as well as writes, since `body` does not tell which it
        // was; each successful control call therefore costs one more register read. A failure of
        // that read does not change the result.
        RefreshEmbeddedLocked();
    }
    return result;
}

// Called with the mutex held. Without a session, or when the read fails, the previous mask stays
// in force. The read goes to the session directly and not through SessionRegisters, so a failure
// here is not counted in m_regFailures.
void CameraCore::RefreshEmbeddedLocked() {
    uint32_t mask = 0;
    if (m_session &&
        m_session->ReadRegister(regs::kCommandBase + regs::EMBEDDED_CTRL, &mask) == ErrorType::Ok) {
        m_embeddedMask = mask;
    }
}

// The stamped values are packed without gaps, so the place of one depends on how many before it
// are switched on. With Bit(0) and Bit(2) set, the time stamp is in bytes 0 to 3 and the shutter
// in bytes 4 to 7; with Bit(2) alone, the shutter is in bytes 0 to 3.
ImageMetadata ParseEmbedded(const uint8_t* frame, uint32_t size, uint32_t mask) {
    ImageMetadata m;
    // Entry i belongs to Bit(i), and the order is also the order in the frame: moving an entry
    // would put values into the wrong fields. An entry missing at the end would be a null pointer
    // that the loop writes through.
    uint32_t* const fields[regs::kEmbeddedValues] = {
        &m.embeddedTimeStamp,    &m.embeddedGain,          &m.embeddedShutter,
        &m.embeddedBrightness,   &m.embeddedExposure,      &m.embeddedWhiteBalance,
        &m.embeddedFrameCounter, &m.embeddedStrobePattern, &m.embeddedGPIOPinState,
        &m.embeddedROIPosition,
    };
    // Byte offset of the next stamped value; it moves on after a value was read, not for each bit
    // looked at.
    uint32_t at = 0;
    for (uint32_t i = 0; i < regs::kEmbeddedValues; ++i) {
        // A value that is switched off takes no room in the frame, so `at` stays where it is.
        if ((mask & regs::Bit(i)) == 0) {
            continue;
        }
        // A value must fit whole. In a frame of 6 bytes with two values stamped, the first is
        // read, the second would need bytes 4 to 7 and ends the loop; it and those after it keep
        // their initial value.
        if (at + 4 > size) {
            break;
        }
        *fields[i] = static_cast<uint32_t>(frame[at]) << 24 |
                     static_cast<uint32_t>(frame[at + 1]) << 16 |
                     static_cast<uint32_t>(frame[at + 2]) << 8 | frame[at + 3];
        // The value just read had its highest byte first, whatever the byte order of the host:
        // bytes 12 34 56 78 (hex) give 0x12345678.
        at += 4;
    }
    return m;
}

}  // namespace detail

namespace {

using detail::ControlModel;
using detail::OnControls;
using Simulation::Operation;

// The operations call this before their fault point and before they touch the core, so a null
// argument is reported as InvalidParameter whether or not a camera is connected.
Error NullArgument(const char* operation, const char* argument) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string(operation) + ": " + argument + " is null");
}

}  // namespace

// The guid of the connected camera, for fault points: zero when none.
#define ORLEX_CONTROL_FAULT(op)                        \
    do {                                               \
        const VelGuid guid_ = m_core->ConnectedGuid(); \
        ORLEX_FAULT_POINT(Operation::op, &guid_);      \
    } while (false)

// A write that may go to every connected camera: each in turn, the first error ends it.
template <typename Each>
static Error ForTargets(detail::CameraCore& self, bool broadcast, Each each) {
    // Without broadcast the connection is not looked at here; WithSession judges it and supplies
    // the error.
    if (!broadcast) {
        return each(self);
    }
    // Cameras are visited in the order they were registered, and nothing is rolled back. If the
    // second of three fails, the first keeps its new value and the third is not written.
    for (const auto& core : detail::LiveCameras()) {
        // Other cameras that are not connected are passed over, but the caller's own is still
        // tried, so that a broadcast from an unconnected object meets the check in WithSession. A
        // camera that leaves between this test and its write can still end the broadcast with an
        // error.
        if (core.get() != &self && !core->IsConnected()) {
            continue;
        }
        if (Error e = each(*core); e != ErrorType::Ok) {
            return e;
        }
    }
    return {};
}

// `body` runs once per camera, each time under that camera's lock alone, so it must give the same
// command when repeated and must not consume what it captured.
template <typename Body>
static Error Broadcast(detail::CameraCore& self, bool broadcast, const char* operation, Body body) {
    return ForTargets(self, broadcast,
                      [&](detail::CameraCore& core) { return OnControls(core, operation, body); });
}

// `pInfo` is both input and output: its `type` must name the wanted property before the call.
Error CameraBase::GetPropertyInfo(PropertyInfo* pInfo) {
    if (pInfo == nullptr) {
        return NullArgument("GetPropertyInfo", "pInfo");
    }
    // The fault point asks ConnectedGuid, which locks the core's mutex and releases it again. It
    // therefore has to stand before the call that enters WithSession; inside the body it would
    // lock the same mutex twice.
    ORLEX_CONTROL_FAULT(CameraGetPropertyInfo);
    // A reference of its own keeps the core alive until this call returns, even if the camera
    // object is destroyed on another thread meanwhile. The other operations do the same.
    auto core = m_core;
    return OnControls(*core, "GetPropertyInfo",
                      [&](ControlModel& c) { return c.GetPropertyInfo(pInfo); });
}

// As with GetPropertyInfo, the caller sets `type` to choose the property that is read.
Error CameraBase::GetProperty(Property* pProp) {
    if (pProp == nullptr) {
        return NullArgument("GetProperty", "pProp");
    }
    ORLEX_CONTROL_FAULT(CameraGetProperty);
    auto core = m_core;
    return OnControls(*core, "GetProperty", [&](ControlModel& c) { return c.GetProperty(pProp); });
}

Error CameraBase::SetProperty(const Property* pProp, bool broadcast) {
    if (pProp == nullptr) {
        return NullArgument("SetProperty", "pProp");
    }
    ORLEX_CONTROL_FAULT(CameraSetProperty);
    auto core = m_core;
    // One copy serves the whole broadcast, so the cameras get the same values even if the caller's
    // structure changes while the writes go on.
    const Property prop = *pProp;
    return Broadcast(*core, broadcast, "SetProperty",
                     [&](ControlModel& c) { return c.SetProperty(prop); });
}

Error CameraBase::GetGPIOPinDirection(unsigned int pin, unsigned int* pDirection) {
    if (pDirection == nullptr) {
        return NullArgument("GetGPIOPinDirection", "pDirection");
    }
    ORLEX_CONTROL_FAULT(CameraGetGPIOPinDirection);
    auto core = m_core;
    // The pin number is passed on as given; this layer checks the pointer alone.
    return OnControls(*core, "GetGPIOPinDirection",
                      [&](ControlModel& c) { return c.GetGPIOPinDirection(pin, pDirection); });
}

Error CameraBase::SetGPIOPinDirection(unsigned int pin, unsigned int direction, bool broadcast) {
    ORLEX_CONTROL_FAULT(CameraSetGPIOPinDirection);
    auto core = m_core;
    return Broadcast(*core, broadcast, "SetGPIOPinDirection",
                     [&](ControlModel& c) { return c.SetGPIOPinDirection(pin, direction); });
}

Error CameraBase::GetTriggerModeInfo(TriggerModeInfo* pTriggerModeInfo) {
    if (pTriggerModeInfo == nullptr) {
        return NullArgument("GetTriggerModeInfo", "pTriggerModeInfo");
    }
    ORLEX_CONTROL_FAULT(CameraGetTriggerModeInfo);
    auto core = m_core;
    return OnControls(*core, "GetTriggerModeInfo",
                      [&](ControlModel& c) { return c.GetTriggerModeInfo(pTriggerModeInfo); });
}

Error CameraBase::GetTriggerMode(TriggerMode* pTriggerMode) {
    if (pTriggerMode == nullptr) {
        return NullArgument("GetTriggerMode", "pTriggerMode");
    }
    ORLEX_CONTROL_FAULT(CameraGetTriggerMode);
    auto core = m_core;
    return OnControls(*core, "GetTriggerMode",
                      [&](ControlModel& c) { return c.GetTriggerMode(pTriggerMode); });
}

Error CameraBase::SetTriggerMode(const TriggerMode* pTriggerMode, bool broadcast) {
    if (pTriggerMode == nullptr) {
        return NullArgument("SetTriggerMode", "pTriggerMode");
    }
    ORLEX_CONTROL_FAULT(CameraSetTriggerMode);
    auto core = m_core;
    // Copied before the first write for the same reason as in SetProperty.
    const TriggerMode mode = *pTriggerMode;
    return Broadcast(*core, broadcast, "SetTriggerMode",
                     [&](ControlModel& c) { return c.SetTriggerMode(mode); });
}

// In a broadcast the cameras are triggered one after the other, each after its lock was taken, so
// their exposures do not start at the same instant.
Error CameraBase::FireSoftwareTrigger(bool broadcast) {
    ORLEX_CONTROL_FAULT(CameraFireSoftwareTrigger);
    auto core = m_core;
    return Broadcast(*core, broadcast, "FireSoftwareTrigger",
                     [&](ControlModel& c) { return c.FireSoftwareTrigger(); });
}

// The trigger delay is handled as a property with a fixed type, so whatever `type` the caller's
// structure holds is ignored.
Error CameraBase::GetTriggerDelayInfo(PropertyInfo* pTriggerDelayInfo) {
    if (pTriggerDelayInfo == nullptr) {
        return NullArgument("GetTriggerDelayInfo", "pTriggerDelayInfo");
    }
    ORLEX_CONTROL_FAULT(CameraGetTriggerDelayInfo);
    auto core = m_core;
    return OnControls(*core, "GetTriggerDelayInfo", [&](ControlModel& c) {
        PropertyInfo info;
        info.type = PropertyType::TriggerDelay;
        Error e = c.GetPropertyInfo(&info);
        // The caller's structure is written on success alone; after an error it holds what it held
        // before.
        if (e == ErrorType::Ok) {
            *pTriggerDelayInfo = info;
        }
        return e;
    });
}

// Takes the path of GetProperty with the type set here, and like GetTriggerDelayInfo leaves the
// output untouched on failure.
Error CameraBase::GetTriggerDelay(Property* pTriggerDelay) {
    if (pTriggerDelay == nullptr) {
        return NullArgument("GetTriggerDelay", "pTriggerDelay");
    }
    ORLEX_CONTROL_FAULT(CameraGetTriggerDelay);
    auto core = m_core;
    return OnControls(*core, "GetTriggerDelay", [&](ControlModel& c) {
        Property prop;
        prop.type = PropertyType::TriggerDelay;
        Error e = c.GetProperty(&prop);
        if (e == ErrorType::Ok) {
            *pTriggerDelay = prop;
        }
        return e;
    });
}

Error CameraBase::SetTriggerDelay(const Property* pTriggerDelay, bool broadcast) {
    if (pTriggerDelay == nullptr) {
        return NullArgument("SetTriggerDelay", "pTriggerDelay");
    }
    ORLEX_CONTROL_FAULT(CameraSetTriggerDelay);
    auto core = m_core;
    Property prop = *pTriggerDelay;
    // Overrides the caller's type, so a structure last used for another property cannot write to
    // that property through this call.
    prop.type = PropertyType::TriggerDelay;
    return Broadcast(*core, broadcast, "SetTriggerDelay",
                     [&](ControlModel& c) { return c.SetProperty(prop); });
}

// The caller's structure goes to the control model directly, unlike in GetTriggerDelayInfo, so
// after a failure its content is whatever the model left there.
Error CameraBase::GetStrobeInfo(StrobeInfo* pStrobeInfo) {
    if (pStrobeInfo == nullptr) {
        return NullArgument("GetStrobeInfo", "pStrobeInfo");
    }
    ORLEX_CONTROL_FAULT(CameraGetStrobeInfo);
    auto core = m_core;
    return OnControls(*core, "GetStrobeInfo",
                      [&](ControlModel& c) { return c.GetStrobeInfo(pStrobeInfo); });
}

Error CameraBase::GetStrobe(StrobeControl* pStrobe) {
    if (pStrobe == nullptr) {
        return NullArgument("GetStrobe", "pStrobe");
    }
    ORLEX_CONTROL_FAULT(CameraGetStrobe);
    auto core = m_core;
    return OnControls(*core, "GetStrobe", [&](ControlModel& c) { return c.GetStrobe(pStrobe); });
}

Error CameraBase::SetStrobe(const StrobeControl* pStrobe, bool broadcast) {
    if (pStrobe == nullptr) {
        return NullArgument("SetStrobe", "pStrobe");
    }
    ORLEX_CONTROL_FAULT(CameraSetStrobe);
    auto core = m_core;
    const StrobeControl strobe = *pStrobe;
    return Broadcast(*core, broadcast, "SetStrobe",
                     [&](ControlModel& c) { return c.SetStrobe(strobe); });
}

Error CameraBase::GetLUTInfo(LUTData* pData) {
    if (pData == nullptr) {
        return NullArgument("GetLUTInfo", "pData");
    }
    ORLEX_CONTROL_FAULT(CameraGetLUTInfo);
    auto core = m_core;
    return OnControls(*core, "GetLUTInfo", [&](ControlModel& c) { return c.GetLUTInfo(pData); });
}

Error CameraBase::GetLUTBankInfo(unsigned int bank, bool* pReadSupported, bool* pWriteSupported) {
    if (pReadSupported == nullptr || pWriteSupported == nullptr) {
        // Both flags are required. One message serves for either, so it does not say which one was
        // null.
        return NullArgument("GetLUTBankInfo", "an output flag");
    }
    ORLEX_CONTROL_FAULT(CameraGetLUTBankInfo);
    auto core = m_core;
    return OnControls(*core, "GetLUTBankInfo", [&](ControlModel& c) {
        return c.GetLUTBankInfo(bank, pReadSupported, pWriteSupported);
    });
}

Error CameraBase::GetActiveLUTBank(unsigned int* pActiveBank) {
    if (pActiveBank == nullptr) {
        return NullArgument("GetActiveLUTBank", "pActiveBank");
    }
    ORLEX_CONTROL_FAULT(CameraGetActiveLUTBank);
    auto core = m_core;
    return OnControls(*core, "GetActiveLUTBank",
                      [&](ControlModel& c) { return c.GetActiveLUTBank(pActiveBank); });
}

// There is no broadcast form of the lookup table calls; they change this camera alone.
Error CameraBase::SetActiveLUTBank(unsigned int activeBank) {
    ORLEX_CONTROL_FAULT(CameraSetActiveLUTBank);
    auto core = m_core;
    return OnControls(*core, "SetActiveLUTBank",
                      [&](ControlModel& c) { return c.SetActiveLUTBank(activeBank); });
}

Error CameraBase::EnableLUT(bool on) {
    ORLEX_CONTROL_FAULT(CameraEnableLUT);
    auto core = m_core;
    return OnControls(*core, "EnableLUT", [&](ControlModel& c) { return c.EnableLUT(on); });
}

Error CameraBase::GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                unsigned int* pEntries) {
    // A null pointer is accepted with a count of 0, which makes an empty span; how that is
    // answered is up to the control model.
    if (pEntries == nullptr && sizeEntries != 0) {
        return NullArgument("GetLUTChannel", "pEntries");
    }
    ORLEX_CONTROL_FAULT(CameraGetLUTChannel);
    auto core = m_core;
    return OnControls(*core, "GetLUTChannel", [&](ControlModel& c) {
        // `sizeEntries` counts entries and not bytes: 256 entries need an array of 1024 bytes. The
        // span covers the caller's array itself, so the values are written there without a copy in
        // between.
        return c.GetLUTChannel(bank, channel, std::span<uint32_t>(pEntries, sizeEntries));
    });
}

Error CameraBase::SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                const unsigned int* pEntries) {
    if (pEntries == nullptr && sizeEntries != 0) {
        return NullArgument("SetLUTChannel", "pEntries");
    }
    ORLEX_CONTROL_FAULT(CameraSetLUTChannel);
    auto core = m_core;
    return OnControls(*core, "SetLUTChannel", [&](ControlModel& c) {
        // The entries are read from the caller's array during the call, so it must stay valid and
        // unchanged until the return.
        return c.SetLUTChannel(bank, channel, std::span<const uint32_t>(pEntries, sizeEntries));
    });
}

Error CameraBase::GetMemoryChannel(unsigned int* pCurrentChannel) {
    if (pCurrentChannel == nullptr) {
        return NullArgument("GetMemoryChannel", "pCurrentChannel");
    }
    ORLEX_CONTROL_FAULT(CameraGetMemoryChannel);
    auto core = m_core;
    return OnControls(*core, "GetMemoryChannel",
                      [&](ControlModel& c) { return c.GetMemoryChannel(pCurrentChannel); });
}

Error CameraBase::SaveToMemoryChannel(unsigned int channel) {
    ORLEX_CONTROL_FAULT(CameraSaveToMemoryChannel);
    auto core = m_core;
    return OnControls(*core, "SaveToMemoryChannel",
                      [&](ControlModel& c) { return c.SaveToMemoryChannel(channel); });
}

Error CameraBase::RestoreFromMemoryChannel(unsigned int channel) {
    ORLEX_CONTROL_FAULT(CameraRestoreFromMemoryChannel);
    auto core = m_core;
    // If the restored settings alter EMBEDDED_CTRL, the refresh at the end of WithSession picks
    // that up after a success.
    return OnControls(*core, "RestoreFromMemoryChannel",
                      [&](ControlModel& c) { return c.RestoreFromMemoryChannel(channel); });
}

Error CameraBase::GetMemoryChannelInfo(unsigned int* pNumChannels) {
    if (pNumChannels == nullptr) {
        return NullArgument("GetMemoryChannelInfo", "pNumChannels");
    }
    ORLEX_CONTROL_FAULT(CameraGetMemoryChannelInfo);
    auto core = m_core;
    return OnControls(*core, "GetMemoryChannelInfo",
                      [&](ControlModel& c) { return c.GetMemoryChannelInfo(pNumChannels); });
}

Error CameraBase::GetEmbeddedImageInfo(EmbeddedImageInfo* pInfo) {
    if (pInfo == nullptr) {
        return NullArgument("GetEmbeddedImageInfo", "pInfo");
    }
    ORLEX_CONTROL_FAULT(CameraGetEmbeddedImageInfo);
    auto core = m_core;
    return OnControls(*core, "GetEmbeddedImageInfo",
                      [&](ControlModel& c) { return c.GetEmbeddedImageInfo(pInfo); });
}

Error CameraBase::SetEmbeddedImageInfo(EmbeddedImageInfo* pInfo) {
    if (pInfo == nullptr) {
        return NullArgument("SetEmbeddedImageInfo", "pInfo");
    }
    ORLEX_CONTROL_FAULT(CameraSetEmbeddedImageInfo);
    auto core = m_core;
    // The parameter is not const, but it is just read here: the model gets this copy, and nothing
    // is written back to the caller.
    const EmbeddedImageInfo info = *pInfo;
    // On success WithSession reads EMBEDDED_CTRL again before it releases the lock, so
    // m_embeddedMask follows the new choice without a step here.
    return OnControls(*core, "SetEmbeddedImageInfo",
                      [&](ControlModel& c) { return c.SetEmbeddedImageInfo(info); });
}

Error CameraBase::GetCycleTime(TimeStamp* pTimeStamp) {
    if (pTimeStamp == nullptr) {
        return NullArgument("GetCycleTime", "pTimeStamp");
    }
    ORLEX_CONTROL_FAULT(CameraGetCycleTime);
    auto core = m_core;
    return OnControls(*core, "GetCycleTime",
                      [&](ControlModel& c) { return c.GetCycleTime(pTimeStamp); });
}

// Combines two sources: the control model fills the structure first, then the three counts kept by
// the core overwrite their fields. This happens inside the body because those counts may be read
// only under the core's lock.
Error CameraBase::GetStats(CameraStats* pStats) {
    if (pStats == nullptr) {
        return NullArgument("GetStats", "pStats");
    }
    ORLEX_CONTROL_FAULT(CameraGetStats);
    auto core = m_core;
    return OnControls(*core, "GetStats", [&](ControlModel& c) {
        CameraStats stats;
        Error e = c.GetStats(&stats);
        if (e == ErrorType::Ok) {
            // The core counts in 64 bits and the field has 32, so the low 32 bits are kept:
            // 4294967297 dropped frames read as 1.
            stats.imageDriverDropped = static_cast<uint32_t>(core->FramesDroppedLocked());
            // Taken after the model's own call, so register failures counted during it are already
            // included.
            stats.regReadFailed = core->FailuresLocked().reads;
            stats.regWriteFailed = core->FailuresLocked().writes;
            *pStats = stats;
        }
        return e;
    });
}

Error CameraBase::ResetStats() {
    ORLEX_CONTROL_FAULT(CameraResetStats);
    auto core = m_core;
    return OnControls(*core, "ResetStats", [&](ControlModel& c) {
        Error e = c.ResetStats();
        if (e == ErrorType::Ok) {
            // Clears both failure counts through the returned reference, and just when the model's
            // reset succeeded, so a failed reset leaves them as they were. The count of dropped
            // frames is not touched here.
            core->FailuresLocked() = {};
        }
        return e;
    });
}

Error CameraBase::WriteRegister(unsigned int address, unsigned int value, bool broadcast) {
    ORLEX_CONTROL_FAULT(CameraWriteRegister);
    auto core = m_core;
    // Goes past the control models to the raw register, so OnControls adds no prefix to the error.
    // The failure counters are those of `target` and not of the calling camera, which keeps a
    // broadcast's failures with the camera they happened on.
    return ForTargets(*core, broadcast, [&](detail::CameraCore& target) {
        return target.WithSession("WriteRegister", [&](Session& s) {
            detail::SessionRegisters r(s, target.FailuresLocked());
            return r.Write(address, value);
        });
    });
}

Error CameraBase::ReadRegister(unsigned int address, unsigned int* pValue) {
    if (pValue == nullptr) {
        return NullArgument("ReadRegister", "pValue");
    }
    ORLEX_CONTROL_FAULT(CameraReadRegister);
    auto core = m_core;
    // Though this is a read, a success is followed by the refresh of the embedded mask like other
    // session calls.
    return core->WithSession("ReadRegister", [&](Session& s) {
        detail::SessionRegisters r(s, core->FailuresLocked());
        return r.Read(address, pValue);
    });
}

Error CameraBase::WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                     const unsigned int* pBuffer, unsigned int length) {
    // Length 0 needs no buffer; a null pointer with a length is refused before the camera is
    // reached.
    if (pBuffer == nullptr && length != 0) {
        return NullArgument("WriteRegisterBlock", "pBuffer");
    }
    ORLEX_CONTROL_FAULT(CameraWriteRegisterBlock);
    auto core = m_core;
    // Joins the upper 16 and lower 32 bits into one 48-bit address: 0x0001 and 0x00000010 give
    // 0x100000010. The cast must come before the shift, since an unsigned short is promoted to
    // int, which is too narrow to shift by 32.
    const uint64_t address = (static_cast<uint64_t>(addressHigh) << 32) | addressLow;
    return core->WithSession("WriteRegisterBlock", [&](Session& s) {
        detail::SessionRegisters r(s, core->FailuresLocked());
        // `length` counts 32-bit values: 4 means 16 bytes.
        return r.WriteBlock(address, std::span<const uint32_t>(pBuffer, length));
    });
}

Error CameraBase::ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                    unsigned int* pBuffer, unsigned int length) {
    if (pBuffer == nullptr && length != 0) {
        return NullArgument("ReadRegisterBlock", "pBuffer");
    }
    ORLEX_CONTROL_FAULT(CameraReadRegisterBlock);
    auto core = m_core;
    // The address is put together as in WriteRegisterBlock, so the same pair of arguments reaches
    // the same place for reading and writing.
    const uint64_t address = (static_cast<uint64_t>(addressHigh) << 32) | addressLow;
    return core->WithSession("ReadRegisterBlock", [&](Session& s) {
        detail::SessionRegisters r(s, core->FailuresLocked());
        return r.ReadBlock(address, std::span<uint32_t>(pBuffer, length));
    });
}

// Needs no connected camera: it looks the value up in the register names. The caller must not free
// the result.
const char* Camera::GetRegisterString(unsigned int registerVal) {
    if (const char* name = regs::RegisterName(registerVal)) {
        return name;
    }
    // One buffer per thread, so threads do not overwrite each other's text. On one thread the next
    // unknown value replaces it: copy the first text before asking for a second, and do not use it
    // after the thread has ended.
    thread_local char text[96];
    // The longest text, with eight hex digits, has 65 characters and fits the 96 bytes with its
    // terminator; snprintf would cut a longer one. The value 0x1a2b appears as 0x1A2B.
    std::snprintf(text, sizeof text, "unknown register 0x%X (no register of this camera is there)",
                  registerVal);
    return text;
}

}  // namespace Orlex
