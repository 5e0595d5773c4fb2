#pragma once

#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedCameraBase.h>

namespace OrlexManaged {

// A camera of any interface type over the device library's Camera.
class ORLEX_MANAGED_API ManagedCamera : public ManagedCameraBase {
  public:
    ManagedCamera();
    ~ManagedCamera() override;

    void Connect(const ManagedVelGuid& mgdVelGuid) override;
    using ManagedCameraBase::Dispose;

  protected:
    void Dispose(bool disposing) override;
};

}  // namespace OrlexManaged
