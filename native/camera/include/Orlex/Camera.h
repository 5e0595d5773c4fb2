#pragma once

#include <Orlex/CameraBase.h>
#include <Orlex/Export.h>

namespace Orlex {

// A camera of any interface type.
class ORLEX_API Camera : public CameraBase {
  public:
    Camera();
    ~Camera() override;

    // Video modes: the fixed Y8 modes that fit the sensor, at the IIDC rates up to the camera's
    // own, and VideoModeFormat7 with FrameRateFormat7. A fixed mode shows the centre of the
    // sensor (even offsets) as Mono8 at its rate. InvalidMode for a pair the camera does not
    // support, IsochAlreadyStarted while capturing; either changes nothing.
    virtual Error GetVideoModeAndFrameRateInfo(VideoMode videoMode, FrameRate frameRate,
                                               bool* pSupported);
    virtual Error GetVideoModeAndFrameRate(VideoMode* pVideoMode, FrameRate* pFrameRate);
    virtual Error SetVideoModeAndFrameRate(VideoMode videoMode, FrameRate frameRate);

    // Format7: our cameras offer mode 0, a region of the sensor (image pixel (r, c) is the
    // sensor's (r + offsetY, c + offsetX)) in the sensor's 8-bit format; a colour camera's
    // region is whole Bayer tiles in size, at any offset, and its tile is the one seen from the
    // offset. The packet size (bytes per 125 us cycle) limits the frame rate to
    // 8000 / packets per frame.
    // `pInfo->mode` selects the mode; `*pSupported` says whether the camera has it.
    virtual Error GetFormat7Info(Format7Info* pInfo, bool* pSupported);
    // Judges alignment, bounds and pixel format: `*pSettingsAreValid` false (not an error) for
    // settings the camera cannot take. `pPacketInfo` gets the packet sizes either way.
    virtual Error ValidateFormat7Settings(const Format7ImageSettings* pImageSettings,
                                          bool* pSettingsAreValid, Format7PacketInfo* pPacketInfo);
    virtual Error GetFormat7Configuration(Format7ImageSettings* pImageSettings,
                                          unsigned int* pPacketSize, float* pPercentage);
    // InvalidSettings for settings ValidateFormat7Settings refuses, InvalidPacketSize for a
    // packet size that is not a whole number of units up to the maximum, IsochAlreadyStarted
    // while capturing. `percentSpeed` (0, 100] is that share of the maximum packet size.
    virtual Error SetFormat7Configuration(const Format7ImageSettings* pImageSettings,
                                          float percentSpeed);
    virtual Error SetFormat7Configuration(const Format7ImageSettings* pImageSettings,
                                          unsigned int packetSize);

    // Starts capture on `numCameras` cameras at once, on one clock: frame k of each carries the
    // same time stamp and cycle time. Camera i gets callback i and its data (either array may be
    // null: no callbacks, or null data). IsochSyncFailed when a camera captures already, when
    // their frame rates differ, or when one does not start (the others are stopped again);
    // InvalidParameter for a null camera. The arrays are read during the call only.
    static Error StartSyncCapture(unsigned int numCameras, Camera** ppCameras,
                                  const ImageEventCallback* pCallbackFns = nullptr,
                                  const void** pCallbackDataArray = nullptr);

    // The name of the register at `registerVal` (an offset from the command base), "SHUTTER"
    // and so on, or a text saying that no register of ours is there. The text is the library's
    // and stays valid until the next call on the same thread.
    static const char* GetRegisterString(unsigned int registerVal);
};

}  // namespace Orlex
