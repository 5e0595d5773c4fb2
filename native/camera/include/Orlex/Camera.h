#pragma once

#include <Orlex/CameraBase.h>
#include <Orlex/Export.h>

namespace Orlex {

// A camera of any interface type.
class ORLEX_API Camera : public CameraBase {
  public:
    Camera();
    ~Camera() override;

    // The name of the register at `registerVal` (an offset from the command base), "SHUTTER"
    // and so on, or a text saying that no register of ours is there. The text is the library's
    // and stays valid until the next call on the same thread.
    static const char* GetRegisterString(unsigned int registerVal);
};

}  // namespace Orlex
