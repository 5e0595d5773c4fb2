#pragma once

#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedCameraBase.h>

namespace OrlexManaged {

// A GigE Vision camera over the device library's GigECamera: Connect refuses cameras of other
// interface types.
class ORLEX_MANAGED_API ManagedGigECamera : public ManagedCameraBase {
  public:
    ManagedGigECamera();
    ~ManagedGigECamera() override;

    void Connect(const ManagedVelGuid& mgdVelGuid) override;
    using ManagedCameraBase::Dispose;

  protected:
    void Dispose(bool disposing) override;
};

}  // namespace OrlexManaged
