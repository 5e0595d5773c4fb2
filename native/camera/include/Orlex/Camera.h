#pragma once

#include <Orlex/CameraBase.h>
#include <Orlex/Export.h>

namespace Orlex {

// A camera of any interface type.
class ORLEX_API Camera : public CameraBase {
  public:
    Camera();
    ~Camera() override;
};

}  // namespace Orlex
