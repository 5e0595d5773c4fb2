#pragma once

#include <memory>

namespace Orlex::detail {

class CameraCore;

// Makes a camera object's core reachable by broadcast writes; it is forgotten once destroyed.
void RegisterCamera(const std::shared_ptr<CameraCore>& core);

}  // namespace Orlex::detail
