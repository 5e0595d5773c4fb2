#pragma once

#include <cstddef>
#include <memory>

namespace Orlex::detail {

// Pixel memory, aligned for wide loads and stores; large buffers are mapped on their own.
// `zeroed` tells whether the memory came zeroed. Null when there is no memory.
unsigned char* AllocatePixelBlock(std::size_t size, bool& zeroed);
// Frees memory of AllocatePixelBlock, given the size it was allocated with.
void FreePixelBlock(unsigned char* pixels, std::size_t size) noexcept;
// AllocatePixelBlock as shared storage, freed when the last holder lets go. Null when there is
// no memory.
std::shared_ptr<unsigned char> AllocatePixelStorage(std::size_t size, bool& zeroed);

}  // namespace Orlex::detail
