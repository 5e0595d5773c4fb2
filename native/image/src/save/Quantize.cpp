/*
 * Reduces RGB pixels to a palette of at most 256 colours and one index per pixel. If the pixels
 * have no more than 256 distinct colours, they are kept exactly. Otherwise they are counted in a
 * coarse histogram, median cut divides the occupied cells into boxes, and the box means become a
 * first palette that two refinement rounds adjust. Pixels then find their index through their
 * histogram cell, so the nearest-colour search runs once per occupied cell and pass, not once per
 * pixel.
 */
#include "native/image/src/save/Quantize.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace Orlex::save {

namespace {

// Six bits per channel give 64 levels and 262144 cells. Each cell covers four neighbouring values
// per channel, and pixels sharing a cell end up with the same index.
constexpr unsigned kBits = 6;
constexpr unsigned kLevels = 1u << kBits;
constexpr unsigned kShift = 8 - kBits;

// Packs the top six bits of each channel, first channel highest. The pixel 255, 128, 4 gives
// levels 63, 32, 1 and the key 63 * 4096 + 32 * 64 + 1 = 260097.
uint32_t Key(const unsigned char* p) {
    return (uint32_t{p[0]} >> kShift) << (2 * kBits) | (uint32_t{p[1]} >> kShift) << kBits |
           (uint32_t{p[2]} >> kShift);
}

// The sums use the full 8-bit values, so a cell's mean keeps the precision that its key drops.
struct Bin {
    uint32_t key;
    uint32_t count;
    uint64_t sum[3];
};

// The range is half-open, and the boxes together cover bins without overlap. pixels, lo and hi are
// valid only after Shrink; lo and hi are in 6-bit levels.
struct Box {
    size_t begin, end;  // range of bins
    uint64_t pixels;
    unsigned lo[3], hi[3];
};

unsigned Channel(uint32_t key, int c) {
    return (key >> (kBits * (2 - c))) & (kLevels - 1);
}

// lo starts one above the highest level, so the first bin replaces it. The range must not be
// empty, or hi - lo would wrap around.
void Shrink(Box& box, const std::vector<Bin>& bins) {
    box.pixels = 0;
    for (int c = 0; c < 3; ++c) {
        box.lo[c] = kLevels;
        box.hi[c] = 0;
    }
    for (size_t i = box.begin; i < box.end; ++i) {
        box.pixels += bins[i].count;
        for (int c = 0; c < 3; ++c) {
            const unsigned v = Channel(bins[i].key, c);
            box.lo[c] = std::min(box.lo[c], v);
            box.hi[c] = std::max(box.hi[c], v);
        }
    }
}

// Palette entries follow the order in which colours first appear. On false, out holds a partial
// result that the caller has to discard or overwrite.
bool ExactPalette(const unsigned char* rgb, size_t count, Quantized& out) {
    std::unordered_map<uint32_t, unsigned char> index;
    out.indices.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = rgb + 3 * i;
        const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        auto it = index.find(colour);
        if (it == index.end()) {
            // Tested only for a new colour, so exactly 256 colours succeed and the 257th fails.
            // This keeps every index within an unsigned char.
            if (index.size() == 256) {
                return false;
            }
            it = index.emplace(colour, static_cast<unsigned char>(index.size())).first;
            out.palette.push_back({p[0], p[1], p[2]});
        }
        out.indices[i] = it->second;
    }
    return true;
}

}  // namespace

Quantized QuantizeColours(const unsigned char* rgb, size_t count) {
    Quantized out;
    // Zero pixels also end here, with an empty palette. Past this point there are at least 257
    // distinct colours, so bins cannot be empty.
    if (ExactPalette(rgb, count, out)) {
        return out;
    }
    out.palette.clear();

    std::vector<Bin> table(size_t{1} << (3 * kBits));
    for (size_t i = 0; i < table.size(); ++i) {
        table[i].key = static_cast<uint32_t>(i);
    }
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = rgb + 3 * i;
        Bin& b = table[Key(p)];
        ++b.count;
        b.sum[0] += p[0];
        b.sum[1] += p[1];
        b.sum[2] += p[2];
    }
    // Empty cells are dropped, which keeps every later division by a count away from zero.
    std::vector<Bin> bins;
    for (const Bin& b : table) {
        if (b.count != 0) {
            bins.push_back(b);
        }
    }

    // Median cut: split the box with the most pixels times its longest side, at the pixel
    // median of that side, until there are 256 boxes or none can be split.
    std::vector<Box> boxes{{0, bins.size(), 0, {}, {}}};
    Shrink(boxes[0], bins);
    while (boxes.size() < 256) {
        size_t best = boxes.size();
        uint64_t bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            // A single bin cannot be divided, however many pixels it holds.
            if (b.end - b.begin < 2) {
                continue;
            }
            const unsigned side =
                std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
            // A box of 1000 pixels with side 3 scores 4000 and goes before one of 500 pixels with
            // side 6, which scores 3500. Equal scores leave the earlier box chosen.
            const uint64_t score = b.pixels * (side + 1);
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (best == boxes.size()) {
            break;
        }
        Box box = boxes[best];
        int axis = 0;
        for (int c = 1; c < 3; ++c) {
            if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) {
                axis = c;
            }
        }
        // Only this box's part of bins is reordered, so the ranges of the other boxes stay valid.
        std::sort(bins.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  bins.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [axis](const Bin& a, const Bin& b) {
                      return Channel(a.key, axis) < Channel(b.key, axis);
                  });
        uint64_t seen = 0;
        size_t split = box.begin;
        // With counts 5, 3, 2 the half is 5: the first bin goes to the lower box and the loop
        // stops at the second. Stopping at end - 1 leaves the upper box at least one bin.
        while (split < box.end - 1 && seen + bins[split].count <= box.pixels / 2) {
            seen += bins[split].count;
            ++split;
        }
        // When the first bin alone exceeds half, as in 8, 1, 1, the loop does not move; one bin is
        // then forced into the lower box so that neither is empty.
        if (split == box.begin) {
            split = box.begin + 1;
        }
        Box lower{box.begin, split, 0, {}, {}};
        Box upper{split, box.end, 0, {}, {}};
        Shrink(lower, bins);
        Shrink(upper, bins);
        boxes[best] = lower;
        boxes.push_back(upper);
    }

    for (const Box& b : boxes) {
        uint64_t sum[3] = {};
        uint64_t n = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
            n += bins[i].count;
            for (int c = 0; c < 3; ++c) {
                sum[c] += bins[i].sum[c];
            }
        }
        // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4. Every box holds a
        // non-empty bin, so n is not zero.
        out.palette.push_back({static_cast<unsigned char>((sum[0] + n / 2) / n),
                               static_cast<unsigned char>((sum[1] + n / 2) / n),
                               static_cast<unsigned char>((sum[2] + n / 2) / n)});
    }

    // Each histogram cell maps to the palette colour nearest to the cell's mean colour. Two
    // rounds of refinement first (each palette colour moved to the mean of the cells mapped to
    // it), as in k-means.
    std::vector<unsigned char> map(table.size());
    // Reads the palette by reference, so each call uses its current colours. Equal distances go to
    // the lowest index. Cells without pixels stay at 0 in map and are not looked up.
    const auto assign = [&] {
        for (const Bin& b : bins) {
            int mean[3];
            for (int c = 0; c < 3; ++c) {
                mean[c] = static_cast<int>((b.sum[c] + b.count / 2) / b.count);
            }
            int bestDistance = std::numeric_limits<int>::max();
            for (size_t i = 0; i < out.palette.size(); ++i) {
                int d = 0;
                for (int c = 0; c < 3; ++c) {
                    const int diff = mean[c] - out.palette[i][c];
                    d += diff * diff;
                }
                if (d < bestDistance) {
                    bestDistance = d;
                    map[b.key] = static_cast<unsigned char>(i);
                }
            }
        }
    };
    for (int round = 0; round < 2; ++round) {
        assign();
        std::vector<std::array<uint64_t, 4>> sums(out.palette.size(), {0, 0, 0, 0});
        for (const Bin& b : bins) {
            auto& sum = sums[map[b.key]];
            sum[0] += b.sum[0];
            sum[1] += b.sum[1];
            sum[2] += b.sum[2];
            sum[3] += b.count;
        }
        for (size_t i = 0; i < out.palette.size(); ++i) {
            const uint64_t n = sums[i][3];
            // A colour that no cell chose has no mean, and dividing by its count would be a
            // division by zero.
            if (n == 0) {
                continue;  // keeps its colour
            }
            for (int c = 0; c < 3; ++c) {
                out.palette[i][c] = static_cast<unsigned char>((sums[i][c] + n / 2) / n);
            }
        }
    }
    // The second round moved the palette after its assignment, so the cells are matched once more
    // against the final colours.
    assign();
    out.indices.resize(count);
    for (size_t i = 0; i < count; ++i) {
        out.indices[i] = map[Key(rgb + 3 * i)];
    }
    return out;
}

}  // namespace Orlex::save
