// The synchronised start of several cameras: one epoch for all of their time stamps.

#include <bit>
#include <chrono>
#include <string>
#include <vector>

#include <Orlex/Camera.h>

#include "native/camera/src/CameraCore.h"
#include "native/camera/src/controls/RegisterMap.h"
#include "native/camera/src/controls/SessionRegisters.h"
#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex {

namespace {

Error SyncFailed(const std::string& text, const Error* cause = nullptr) {
    return cause ? ORLEX_ERROR(ErrorType::IsochSyncFailed, "StartSyncCapture: " + text, cause)
                 : ORLEX_ERROR(ErrorType::IsochSyncFailed, "StartSyncCapture: " + text);
}

}  // namespace

// Works in passes over the whole group: check the pointers, check that each camera is idle and at
// the common rate, write the epoch to each, then start them in array order. Nothing is written
// before all checks have passed, so a group refused by them is left unchanged.
Error Camera::StartSyncCapture(unsigned int numCameras, Camera** ppCameras,
                               const ImageEventCallback* pCallbackFns,
                               const void** pCallbackDataArray) {
    ORLEX_FAULT_POINT(Simulation::Operation::CameraStartSyncCapture, nullptr);
    if (numCameras == 0 || ppCameras == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "StartSyncCapture: no cameras given");
    }
    for (unsigned int i = 0; i < numCameras; ++i) {
        if (ppCameras[i] == nullptr) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "StartSyncCapture: camera " + std::to_string(i) + " is null");
        }
    }
    // Every camera idle and at one frame rate; then one epoch, written to all.
    float rate = 0.0f;
    for (unsigned int i = 0; i < numCameras; ++i) {
        auto core = ppCameras[i]->Core();
        uint32_t iso = 0, bits = 0;
        Error e = core->WithSession("StartSyncCapture", [&](Session& s) -> Error {
            detail::SessionRegisters r(s, core->FailuresLocked());
            if (Error re = r.Read(regs::ISO_EN, &iso); re != ErrorType::Ok) {
                return re;
            }
            return r.Read(regs::CURRENT_FRAME_RATE, &bits);
        });
        if (e != ErrorType::Ok) {
            return SyncFailed("camera " + std::to_string(i) + " cannot be asked", &e);
        }
        // Bit 0 is the most significant bit, so a running stream shows as 0x80000000.
        if (iso & regs::Bit(0)) {
            return SyncFailed("camera " + std::to_string(i) + " captures already");
        }
        // The register holds the bits of an IEEE single, not an integer: 0x41700000 is 15.0 frames
        // per second.
        const float r = std::bit_cast<float>(bits);
        // The comparison is exact. Since a mismatch returns, `rate` keeps the value of camera 0
        // throughout the loop.
        if (i > 0 && r != rate) {
            return SyncFailed("camera " + std::to_string(i) + " runs at " + std::to_string(r) +
                              " fps, camera 0 at " + std::to_string(rate));
        }
        rate = r;
    }
    // A group that does not start leaves no epoch behind for a later start.
    auto setEpoch = [&](unsigned int i, uint64_t value) {
        auto core = ppCameras[i]->Core();
        return core->WithSession("StartSyncCapture", [&](Session& s) -> Error {
            detail::SessionRegisters r(s, core->FailuresLocked());
            // The 64-bit epoch is split over two quadlets: the upper 32 bits go to the HI
            // register, the lower 32 to LO.
            if (Error we = r.Write(regs::SYNC_EPOCH_HI, static_cast<uint32_t>(value >> 32));
                we != ErrorType::Ok) {
                return we;
            }
            return r.Write(regs::SYNC_EPOCH_LO, static_cast<uint32_t>(value));
        });
    };
    // Clears cameras `from` up to but not including `to`. Failures are ignored because the caller
    // is already returning an earlier error.
    auto clearEpochs = [&](unsigned int from, unsigned int to) {
        for (unsigned int k = from; k < to; ++k) {
            (void)setEpoch(k, 0);
        }
    };
    // Taken once, before the loop, so that all cameras get the identical number of microseconds.
    const auto epoch =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    for (unsigned int i = 0; i < numCameras; ++i) {
        if (Error e = setEpoch(i, epoch); e != ErrorType::Ok) {
            clearEpochs(0, i);
            return SyncFailed("camera " + std::to_string(i) + " takes no epoch", &e);
        }
    }
    for (unsigned int i = 0; i < numCameras; ++i) {
        // Both arrays run parallel to `ppCameras` and may be null; the data array is ignored when
        // there are no callbacks.
        const ImageEventCallback callback = pCallbackFns ? pCallbackFns[i] : nullptr;
        const void* data = pCallbackFns && pCallbackDataArray ? pCallbackDataArray[i] : nullptr;
        if (Error e = ppCameras[i]->StartCapture(callback, data); e != ErrorType::Ok) {
            // Cameras before `i` are running and have to be stopped. Their stream start has used
            // up the epoch, so it is cleared from `i` onwards, where it may still be waiting.
            for (unsigned int k = 0; k < i; ++k) {
                (void)ppCameras[k]->StopCapture();
            }
            clearEpochs(i, numCameras);
            return SyncFailed("camera " + std::to_string(i) + " did not start", &e);
        }
    }
    return {};
}

}  // namespace Orlex
