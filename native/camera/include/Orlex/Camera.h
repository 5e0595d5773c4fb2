#pragma once

#include <Orlex/CameraBase.h>
#include <Orlex/Export.h>

namespace Orlex {

// A camera of any interface type.
class ORLEX_API Camera : public CameraBase {
  public:
    Camera();
    ~Camera() override;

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

    // The name of the register at `registerVal` (an offset from the command base), "SHUTTER"
    // and so on, or a text saying that no register of ours is there. The text is the library's
    // and stays valid until the next call on the same thread.
    static const char* GetRegisterString(unsigned int registerVal);
};

}  // namespace Orlex
