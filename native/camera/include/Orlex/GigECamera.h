#pragma once

#include <Orlex/CameraBase.h>
#include <Orlex/Export.h>

namespace Orlex {

// A GigE Vision camera: Connect refuses devices of other interface types.
class ORLEX_API GigECamera : public CameraBase {
  public:
    GigECamera();
    ~GigECamera() override;
};

}  // namespace Orlex
