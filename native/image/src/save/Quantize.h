#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <Orlex/Export.h>

namespace Orlex::save {

struct Quantized {
    std::vector<std::array<unsigned char, 3>> palette;  // at most 256 RGB entries
    std::vector<unsigned char> indices;                 // one per pixel
};

// Reduces `count` RGB pixels to at most 256 colours. An image with no more than 256 distinct
// colours keeps them exactly; otherwise the palette comes from median cut over a 6-bit-per-
// channel histogram, refined by two k-means rounds, and each pixel takes its nearest palette
// colour.
ORLEX_API Quantized QuantizeColours(const unsigned char* rgb, size_t count);

}  // namespace Orlex::save
