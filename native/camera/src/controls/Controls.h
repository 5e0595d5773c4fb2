#pragma once

#include <memory>
#include <vector>

namespace Orlex::detail {

class CameraCore;

// Makes a camera object's core reachable by broadcast writes; it is forgotten once destroyed.
void RegisterCamera(const std::shared_ptr<CameraCore>& core);
// The cores of every camera object that is alive, for broadcast writes.
std::vector<std::shared_ptr<CameraCore>> LiveCameras();

}  // namespace Orlex::detail
