#pragma once

#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/FormatRecords.h>
#include <OrlexManaged/ManagedCameraBase.h>

namespace Orlex {
class Camera;
}

namespace OrlexManaged {

// A camera of any interface type over the device library's Camera.
class ORLEX_MANAGED_API ManagedCamera : public ManagedCameraBase {
  public:
    ManagedCamera();
    ~ManagedCamera() override;

    void Connect(const ManagedVelGuid& mgdVelGuid) override;
    using ManagedCameraBase::Dispose;

    // Video modes (docs/controls.md): whether the camera has `videoMode` at `frameRate`; the
    // current pair; a new pair (OrxException InvalidMode for one it does not have).
    bool GetVideoModeAndFrameRateInfo(VideoMode videoMode, FrameRate frameRate);
    void GetVideoModeAndFrameRate(VideoMode& videoMode, FrameRate& frameRate);
    void SetVideoModeAndFrameRate(VideoMode videoMode, FrameRate frameRate);

    // Format7 (docs/controls.md). `supported` is whether the camera has `mode`.
    Format7Info GetFormat7Info(Mode mode, bool& supported);
    // `settingsAreValid` false (no exception) for settings the camera cannot take; the packet
    // information either way.
    Format7PacketInfo ValidateFormat7Settings(const Format7ImageSettings& imageSettings,
                                              bool& settingsAreValid);
    // Fills `imageSettings` in place, only when the call succeeds.
    void GetFormat7Configuration(Format7ImageSettings& imageSettings, uint32_t& packetSize,
                                 float& percentSpeed);
    void SetFormat7Configuration(const Format7ImageSettings& imageSettings,
                                 float recommendedPercentSpeed);
    void SetFormat7Configuration(const Format7ImageSettings& imageSettings,
                                 uint32_t recommendedPacketSize);

    // Starts capture on the first `numCameras` cameras of `ppCameras` at once, on one clock:
    // frame k of each carries the same time stamp. A camera that holds no native camera is
    // reported on standard error (debug builds) and goes to the library as null.
    static void StartSyncCapture(uint32_t numCameras, ManagedCamera* const* ppCameras);
    // As above; camera i gets the callback pCallbackFns[i] (an empty one: none, its binding
    // stays). A null `pCallbackFns` is the form above, whatever `pCallbackDataArray` holds. The
    // data pointers are not handed to the library (the bridge finds its camera by its own data
    // pointer).
    static void StartSyncCapture(uint32_t numCameras, ManagedCamera* const* ppCameras,
                                 const ImageEventCallback* pCallbackFns,
                                 const void* const* pCallbackDataArray);

  protected:
    void Dispose(bool disposing) override;

  private:
    // The native camera as the IIDC Camera it is; OrxException (NotConnected) when none, and
    // (InvalidParameter) when a borrowed one is not.
    Orlex::Camera& NativeCamera(const char* operation) const;
};

}  // namespace OrlexManaged
