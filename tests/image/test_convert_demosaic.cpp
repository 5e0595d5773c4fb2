// Demosaicing: each algorithm against a small per-pixel reference implementation, on odd sizes,
// all four tiles, 8 and 16 bits, both instruction-set paths and the banded pool path.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Orlex/Image.h>

#include "native/image/src/convert/Convert.h"
#include "native/image/src/convert/Kernels.h"

using Orlex::BayerTileFormat;
using Orlex::ColorProcessingAlgorithm;
using Orlex::ErrorType;
using Orlex::Image;
using Orlex::PixelFormat;

namespace {

// ---- The reference: every pixel computed on its own, straight from the definitions.
class Reference {
  public:
    Reference(const std::vector<int>& raw, int rows, int cols, BayerTileFormat tile, int maxv)
        : m_raw(raw), m_rows(rows), m_cols(cols), m_max(maxv) {
        // Column and row of the red sample within the 2x2 tile. For GBRG red is at column 0 of row
        // 1, so m_rx is 0 and m_ry is 1; blue is always at the opposite corner.
        m_rx = (tile == BayerTileFormat::GRBG || tile == BayerTileFormat::BGGR) ? 1 : 0;
        m_ry = (tile == BayerTileFormat::GBRG || tile == BayerTileFormat::BGGR) ? 1 : 0;
    }

    // Mirrors an index at the borders without repeating the edge sample: with n = 5, -2 becomes 2
    // and 5 becomes 3. Both reflections keep the index's parity, so a mirrored neighbour has the
    // same Bayer colour as the one it replaces. The loop is needed for small images, where one
    // reflection can land outside again: with n = 2, 3 becomes -1 and then 1. A length of 1 is
    // handled first because the reflections would never end.
    static int Map(int i, int n) {
        if (n == 1)
            return 0;
        while (i < 0 || i >= n)
            i = i < 0 ? -i : 2 * (n - 1) - i;
        return i;
    }
    int I(int x, int y) const { return m_raw[Map(y, m_rows) * m_cols + Map(x, m_cols)]; }
    // The double remainder keeps the parity right for negative rows: -1 gives 1, where a single %
    // would give -1.
    bool RedRow(int y) const { return (((y % 2) + 2) % 2) == m_ry; }
    bool Green(int x, int y) const {
        const int px = ((x % 2) + 2) % 2;
        // In a red row green fills the columns that red does not use; in a blue row it fills the
        // columns that red uses in the row above.
        return RedRow(y) ? px != m_rx : px == m_rx;
    }
    int Clamp(int v) const { return v < 0 ? 0 : (v > m_max ? m_max : v); }
    float ClampF(float v) const { return v < 0 ? 0 : (v > float(m_max) ? float(m_max) : v); }

    // R, G, B of pixel (x, y).
    void Pixel(ColorProcessingAlgorithm a, int x, int y, int rgb[3]) const {
        using A = ColorProcessingAlgorithm;
        // rowColour is the colour that shares this row with green, otherColour the one found in
        // the rows above and below. Working with these two lets each formula serve red and blue
        // rows alike; the end of the method sorts them into red and blue.
        int rowColour = 0, otherColour = 0, g = 0;  // A and O of the row
        switch (a) {
            case A::NoColorProcessing:
                rgb[0] = rgb[1] = rgb[2] = I(x, y);
                return;
            case A::NearestNeighbor: {
                // Top left corner of the pixel's tile, so (3, 2) belongs to tile (2, 2). Red and
                // blue are shared by the whole tile, while green comes from the pixel's own row.
                // In an image of odd size the far side of the last tile is read through the
                // mirroring in I.
                const int tx = x - (((x % 2) + 2) % 2), ty = y - (((y % 2) + 2) % 2);
                rgb[0] = I(tx + m_rx, ty + m_ry);
                rgb[2] = I(tx + 1 - m_rx, ty + 1 - m_ry);
                rgb[1] = Green(tx, y) ? I(tx, y) : I(tx + 1, y);
                return;
            }
            case A::IPP: {
                const int c = I(x, y), h = I(x - 1, y) + I(x + 1, y), v = I(x, y - 1) + I(x, y + 1);
                const int d = I(x - 1, y - 1) + I(x + 1, y - 1) + I(x - 1, y + 1) + I(x + 1, y + 1);
                // A green site has the row colour to its left and right and the other colour above
                // and below. Adding half the divisor before the shift rounds halves up: 3 and 4
                // average to 4.
                if (Green(x, y)) {
                    g = c;
                    rowColour = (h + 1) >> 1;
                    otherColour = (v + 1) >> 1;
                } else {
                    // At a red or blue site the four direct neighbours are green and the four
                    // diagonal ones carry the missing colour.
                    g = (h + v + 2) >> 2;
                    rowColour = c;
                    otherColour = (d + 2) >> 2;
                }
                break;
            }
            case A::HQLinear: {
                const int C = I(x, y), H = I(x - 1, y) + I(x + 1, y), V = I(x, y - 1) + I(x, y + 1);
                const int D = I(x - 1, y - 1) + I(x + 1, y - 1) + I(x - 1, y + 1) + I(x + 1, y + 1);
                // The samples two steps away have the same colour as the centre, and serve to
                // correct the estimates for local curvature. In each formula the weights add up to
                // 16, for instance 10 + 16 - 8 - 4 + 2 for the row colour, so a flat area passes
                // unchanged. The negative weights can push a result out of range, hence the
                // clamps.
                const int FH = I(x - 2, y) + I(x + 2, y), FV = I(x, y - 2) + I(x, y + 2);
                if (Green(x, y)) {
                    g = C;
                    rowColour = Clamp((10 * C + 8 * H - 2 * D - 2 * FH + FV + 8) >> 4);
                    otherColour = Clamp((10 * C + 8 * V - 2 * D - 2 * FV + FH + 8) >> 4);
                } else {
                    g = Clamp((8 * C + 4 * (H + V) - 2 * (FH + FV) + 8) >> 4);
                    rowColour = C;
                    otherColour = Clamp((12 * C + 4 * D - 3 * (FH + FV) + 8) >> 4);
                }
                break;
            }
            case A::Rigorous: {
                // At a green site the second pass is already the final answer. At a red or blue
                // site green comes from Refined and the missing colour from Final, which builds on
                // the refined green of the diagonal sites.
                if (Green(x, y)) {
                    Stage2(x, y, rowColour, otherColour);
                    g = I(x, y);
                } else {
                    rowColour = I(x, y);
                    g = Refined(x, y);
                    otherColour = Final(x, y);
                }
                break;
            }
            default: {  // green first, then colour differences
                // Shared by EdgeSensing, Directional and WeightedDirectional, which differ only in
                // how G estimates green.
                g = G(a, x, y);
                if (Green(x, y)) {
                    const int dW = I(x - 1, y) - G(a, x - 1, y), dE = I(x + 1, y) - G(a, x + 1, y);
                    const int dN = I(x, y - 1) - G(a, x, y - 1), dS = I(x, y + 1) - G(a, x, y + 1);
                    // Averages colour minus green at the two neighbours and adds it to this
                    // pixel's green. The differences may be negative, and the shift then rounds
                    // towards the larger value: -10 and -15 give -24 >> 1 = -12, so a green of 100
                    // leads to 88.
                    rowColour = Clamp(g + ((dW + dE + 1) >> 1));
                    otherColour = Clamp(g + ((dN + dS + 1) >> 1));
                } else {
                    int sum = 0;
                    for (int dy : {-1, 1}) {
                        for (int dx : {-1, 1}) {
                            // The diagonal sites hold the missing colour as raw samples, but their
                            // green is itself an estimate from G.
                            sum += I(x + dx, y + dy) - G(a, x + dx, y + dy);
                        }
                    }
                    rowColour = I(x, y);
                    otherColour = Clamp(g + ((sum + 2) >> 2));
                }
                break;
            }
        }
        rgb[1] = g;
        // In a red row the row colour is red; in the other rows it is blue, so the two change
        // places.
        rgb[0] = RedRow(y) ? rowColour : otherColour;
        rgb[2] = RedRow(y) ? otherColour : rowColour;
    }

  private:
    int G(ColorProcessingAlgorithm a, int x, int y) const {
        using A = ColorProcessingAlgorithm;
        if (Green(x, y))
            return I(x, y);
        const int C = I(x, y), W = I(x - 1, y), E = I(x + 1, y), N = I(x, y - 1), S = I(x, y + 1);
        switch (a) {
            case A::EdgeSensing: {
                // Interpolates along the direction that changes less, so as not to average across
                // an edge. With W = 100, E = 104, N = 20 and S = 180 the differences are 4 and
                // 160, and the result is 102. A tie uses all four neighbours.
                const int dH = std::abs(W - E), dV = std::abs(N - S);
                return dH < dV   ? (W + E + 1) >> 1
                       : dV < dH ? (N + S + 1) >> 1
                                 : (W + E + N + S + 2) >> 2;
            }
            case A::Directional: {
                const int lapH = 2 * C - I(x - 2, y) - I(x + 2, y);
                const int lapV = 2 * C - I(x, y - 2) - I(x, y + 2);
                // Four times the estimate, to stay in integers: twice the sum of the two green
                // neighbours plus the second difference of the centre's own colour. A tie adds
                // both directions, which makes the divisor 8.
                const int gh4 = 2 * (W + E) + lapH, gv4 = 2 * (N + S) + lapV;
                const int dH = std::abs(W - E) + std::abs(lapH),
                          dV = std::abs(N - S) + std::abs(lapV);
                const int est = dH < dV   ? (gh4 + 2) >> 2
                                : dV < dH ? (gv4 + 2) >> 2
                                          : (gh4 + gv4 + 4) >> 3;
                return Clamp(est);
            }
            case A::WeightedDirectional: {
                const float C2 = 2.0f * float(C);
                const float lapH = C2 - float(I(x - 2, y)) - float(I(x + 2, y));
                const float lapV = C2 - float(I(x, y - 2)) - float(I(x, y + 2));
                const float gh4 = 2.0f * (float(W) + float(E)) + lapH;
                const float gv4 = 2.0f * (float(N) + float(S)) + lapV;
                // The constant 1 keeps the measure above zero, so the division below is defined
                // even in a flat area. The halved terms add the gradients of the diagonal samples
                // on both sides.
                const float dH =
                    1.0f + std::fabs(float(W) - float(E)) + std::fabs(lapH) +
                    0.5f * (std::fabs(float(I(x - 1, y - 1)) - float(I(x + 1, y - 1))) +
                            std::fabs(float(I(x - 1, y + 1)) - float(I(x + 1, y + 1))));
                const float dV =
                    1.0f + std::fabs(float(N) - float(S)) + std::fabs(lapV) +
                    0.5f * (std::fabs(float(I(x - 1, y - 1)) - float(I(x - 1, y + 1))) +
                            std::fabs(float(I(x + 1, y - 1)) - float(I(x + 1, y + 1))));
                const float aH = dH * dH, aV = dV * dV;
                // Each estimate is multiplied by the squared gradient of the opposite direction,
                // which amounts to weights of 1 / dH^2 and 1 / dV^2. With dH = 1 and dV = 3 the
                // horizontal estimate gets 9 / 10. The factor 4 undoes the scale of gh4 and gv4,
                // and the value is clamped before the conversion to int cuts off the fraction.
                return int(ClampF((gh4 * aV + gv4 * aH) / (4.0f * (aH + aV)) + 0.5f));
            }
            default:
                // Reached for Rigorous, whose passes call G for the first green estimate and do
                // not need the share here.
                return RigorousGreen(x, y, nullptr);
        }
    }

    // Rigorous share of the horizontal estimate in quarters for the gradients a (horizontal) and
    // b (vertical): weights 1 / a^2 and 1 / b^2, levels split at the ratios 21/8 and 10/8 and
    // their inverses.
    static int Share(int a, int b) {
        // Counts how many of four thresholds favour the horizontal direction, giving 0 to 4. Equal
        // gradients give 2; a = 10 and b = 30 pass all four tests and give 4; a = 2 and b = 1 pass
        // only 8 * 2 <= 21 and give 1. The pairing of <= with < makes Share(a, b) + Share(b, a)
        // equal 4 at the thresholds too, so keep the two comparisons as they are.
        int s = 0;
        for (int r : {21, 10}) {
            s += (8 * a <= r * b ? 1 : 0) + (r * a < 8 * b ? 1 : 0);
        }
        return s;
    }

    // Rigorous green at a red or blue site: the gradient-corrected horizontal and vertical
    // estimates (four times their value) blended by the share of the horizontal one.
    int RigorousGreen(int x, int y, int* share) const {
        // The key is the position alone, which is enough because an object serves one mosaic and
        // one tile. Positions outside the image are stored under their own coordinates.
        const auto known = m_green.find({x, y});
        if (known != m_green.end()) {
            if (share != nullptr)
                *share = known->second.second;
            return known->second.first;
        }
        auto t = [&](int dx, int dy) { return I(x + dx, y + dy); };
        const int C2 = 2 * t(0, 0);
        const int lapH = C2 - t(-2, 0) - t(2, 0), lapV = C2 - t(0, -2) - t(0, 2);
        const int gh4 = 2 * (t(-1, 0) + t(1, 0)) + lapH, gv4 = 2 * (t(0, -1) + t(0, 1)) + lapV;
        const int dH = 1 + std::abs(t(-1, 0) - t(1, 0)) + std::abs(lapH);
        const int dV = 1 + std::abs(t(0, -1) - t(0, 1)) + std::abs(lapV);
        const int s = Share(dH, dV);
        if (share != nullptr)
            *share = s;
        // The shares add up to 4 and the estimates are scaled by 4, so the sum is divided by 16
        // with rounding.
        const int g = Clamp((s * gh4 + (4 - s) * gv4 + 8) >> 4);
        m_green[{x, y}] = {g, s};
        return g;
    }
    // Meaningful only at red and blue sites, since the share compares estimates of a missing
    // green.
    int ShareAt(int x, int y) const {
        int s = 0;
        RigorousGreen(x, y, &s);
        return s;
    }

    // Rigorous second pass: the row colour and the other colour of pixel (x, y).
    void Stage2(int x, int y, int& rowColour, int& otherColour) const {
        const auto a = ColorProcessingAlgorithm::Rigorous;
        if (!Green(x, y)) {
            rowColour = I(x, y);
            otherColour = First(x, y);
            return;
        }
        const int G0 = G(a, x, y);
        // The four direct neighbours of a green site are red or blue sites, each with a share from
        // 0 to 4. Their sum is a horizontal weight from 0 to 16, and wV is what remains to 16.
        const int wH =
            ShareAt(x - 1, y) + ShareAt(x + 1, y) + ShareAt(x, y - 1) + ShareAt(x, y + 1);
        const int wV = 16 - wH;
        auto diffRaw = [&](int xx, int yy) { return I(xx, yy) - G(a, xx, yy); };
        auto diffFirst = [&](int xx, int yy) { return First(xx, yy) - G(a, xx, yy); };
        // Left and right hold the row colour as raw samples. Above and below it is missing and has
        // to come from First, so aV is built from estimates.
        const int aH = diffRaw(x - 1, y) + diffRaw(x + 1, y);
        const int aV = diffFirst(x, y - 1) + diffFirst(x, y + 1);
        // For the other colour the roles are reversed: raw above and below, estimated on the left
        // and right.
        const int oV = diffRaw(x, y - 1) + diffRaw(x, y + 1);
        const int oH = diffFirst(x - 1, y) + diffFirst(x + 1, y);
        // Each difference is a sum over two neighbours and the weights add up to 16, so the total
        // is divided by 32.
        rowColour = Clamp(G0 + ((wH * aH + wV * aV + 16) >> 5));
        otherColour = Clamp(G0 + ((wH * oH + wV * oV + 16) >> 5));
    }

    // Rigorous refinement of green at a red or blue site from the second pass.
    int Refined(int x, int y) const {
        // Final asks for the same refined sites from several pixels, and each one costs four
        // Stage2 calls. The passes depend on each other in one direction only, from Final through
        // Refined, Stage2 and First down to G, so the recursion ends.
        const auto known = m_refined.find({x, y});
        if (known != m_refined.end())
            return known->second;
        const auto a = ColorProcessingAlgorithm::Rigorous;
        auto colourAt = [&](int xx, int yy) {  // the site's colour at a green neighbour
            int row, other;
            Stage2(xx, yy, row, other);
            // A neighbour in the same row has the site's colour as its row colour; one above or
            // below has it as its other colour.
            return yy == y ? row : other;
        };
        const int dH = G(a, x - 1, y) - colourAt(x - 1, y) + G(a, x + 1, y) - colourAt(x + 1, y);
        const int dV = G(a, x, y - 1) - colourAt(x, y - 1) + G(a, x, y + 1) - colourAt(x, y + 1);
        const int s = ShareAt(x, y);
        // The differences are green minus colour, so adding them to the raw sample gives green.
        // Two differences per direction and shares that add up to 4 make the divisor 8.
        const int refined = Clamp(I(x, y) + ((s * dH + (4 - s) * dV + 4) >> 3));
        m_refined[{x, y}] = refined;
        return refined;
    }

    // Rigorous first pass: the other colour at a red or blue site from the four diagonal colour
    // differences.
    int First(int x, int y) const {
        const auto a = ColorProcessingAlgorithm::Rigorous;
        int sum = 0;
        for (int dy : {-1, 1}) {
            for (int dx : {-1, 1}) {
                sum += I(x + dx, y + dy) - G(a, x + dx, y + dy);
            }
        }
        return Clamp(G(a, x, y) + ((sum + 2) >> 2));
    }

    // Rigorous last pass: the other colour at a red or blue site from the colour differences of
    // the four diagonal sites with the refined green and of the four green neighbours with their
    // second-pass colours.
    int Final(int x, int y) const {
        int sum = 0;
        for (int dy : {-1, 1}) {
            for (int dx : {-1, 1}) {
                // This sum uses the refined green, where First uses the initial estimate from G.
                sum += I(x + dx, y + dy) - Refined(x + dx, y + dy);
            }
        }
        auto otherAt = [&](int xx, int yy) {  // the site's missing colour at a green neighbour
            int row, other;
            Stage2(xx, yy, row, other);
            // Green is a raw sample at these neighbours, so only the colour is estimated. Row and
            // other are picked the opposite way round from Refined, because here the colour
            // missing at the centre is wanted.
            return (yy == y ? other : row) - I(xx, yy);
        };
        sum += otherAt(x - 1, y) + otherAt(x + 1, y) + otherAt(x, y - 1) + otherAt(x, y + 1);
        // Four diagonal and four direct differences make eight terms, hence the rounding by 4 and
        // the shift by 3.
        return Clamp(Refined(x, y) + ((sum + 4) >> 3));
    }

    // Held by reference, so the vector passed to the constructor must outlive this object.
    const std::vector<int>& m_raw;
    int m_rows, m_cols, m_max;
    int m_rx = 0, m_ry = 0;
    // Rigorous values already computed, by (x, y): the passes reuse them many times over.
    mutable std::map<std::pair<int, int>, std::pair<int, int>> m_green;  // green, share
    // Refined green by (x, y). Both maps are filled during const calls, so an object should stay
    // on one thread.
    mutable std::map<std::pair<int, int>, int> m_refined;
};

// The algorithms that both the reference comparison and the flat colour test run through. One
// added here needs its own case in Reference, or else Pixel and G treat it like Rigorous green
// followed by colour differences.
const ColorProcessingAlgorithm kAlgorithms[] = {
    ColorProcessingAlgorithm::NoColorProcessing,
    ColorProcessingAlgorithm::NearestNeighbor,
    ColorProcessingAlgorithm::EdgeSensing,
    ColorProcessingAlgorithm::HQLinear,
    ColorProcessingAlgorithm::IPP,
    ColorProcessingAlgorithm::Directional,
    ColorProcessingAlgorithm::WeightedDirectional,
    ColorProcessingAlgorithm::Rigorous,
};
const BayerTileFormat kTiles[] = {BayerTileFormat::RGGB, BayerTileFormat::GRBG,
                                  BayerTileFormat::GBRG, BayerTileFormat::BGGR};

// A mosaic with edges and noise, so that every direction decision is exercised.
std::vector<int> Scene(int rows, int cols, int maxv, unsigned seed) {
    // The seed fixes the noise, so a failing pixel can be reproduced by running the same size
    // again.
    std::mt19937 rng(seed);
    std::vector<int> raw(size_t(rows) * cols);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            // Blocks 3 wide and 4 high alternate between two levels. At 8 bits the dark ones run
            // from 51 to 114 and the bright ones from 191 to 254; at 16 bits the noise is scaled
            // by 257 to stay in proportion.
            int v =
                ((x / 3 + y / 4) % 2 ? maxv * 3 / 4 : maxv / 5) + int(rng() % 64) * (maxv / 255);
            // Slanted lines of full-scale samples add hard steps, which give the clamps something
            // to act on.
            if ((x + 2 * y) % 11 == 0)
                v = maxv;
            raw[size_t(y) * cols + x] = std::min(v, maxv);
        }
    }
    return raw;
}

struct Case {
    int rows, cols;
};

// Raises *worst but does not reset it, so a caller can gather the largest difference over several
// calls. The ASSERT macros return from this function only, and the caller carries on.
void CheckAgainstReference(int rows, int cols, bool sixteen, int* worst) {
    const int maxv = sixteen ? 65535 : 255;
    const std::vector<int> raw = Scene(rows, cols, maxv, unsigned(rows * 131 + cols));
    for (BayerTileFormat tile : kTiles) {
        Image source(rows, cols,
                     sixteen ? PixelFormat::PixelFormatRaw16 : PixelFormat::PixelFormatRaw8, tile);
        // Writes the samples without gaps between rows, so it relies on a source stride of exactly
        // cols samples. The destination is read through GetStride instead.
        for (int i = 0; i < rows * cols; ++i) {
            if (sixteen) {
                const uint16_t v = uint16_t(raw[i]);
                std::memcpy(source.GetData() + 2 * i, &v, 2);
            } else {
                source.GetData()[i] = uint8_t(raw[i]);
            }
        }
        // One reference serves all the algorithms of a tile: its caches hold Rigorous values only,
        // and the next tile gets a new object.
        const Reference ref(raw, rows, cols, tile, maxv);
        for (ColorProcessingAlgorithm algorithm : kAlgorithms) {
            ASSERT_EQ(source.SetColorProcessing(algorithm).GetType(), ErrorType::Ok);
            Image dest;
            ASSERT_EQ(
                source
                    .Convert(sixteen ? PixelFormat::PixelFormatRgb16 : PixelFormat::PixelFormatRgb,
                             &dest)
                    .GetType(),
                ErrorType::Ok);
            if (cols == 1) {
                continue;  // a single column has no neighbours to interpolate from: only safety
            }
            int mismatches = 0;
            // Stops after a few wrong pixels, so that a broken algorithm does not flood the log.
            // *worst therefore covers just the pixels visited up to then.
            for (int y = 0; y < rows && mismatches < 5; ++y) {
                for (int x = 0; x < cols && mismatches < 5; ++x) {
                    int want[3];
                    ref.Pixel(algorithm, x, y, want);
                    for (int ch = 0; ch < 3; ++ch) {
                        int got;
                        if (sixteen) {
                            uint16_t v;
                            // A 16-bit RGB pixel takes 6 bytes, so channel 1 of pixel 2 starts at
                            // byte 14 of its row.
                            std::memcpy(
                                &v, dest.GetData() + size_t(y) * dest.GetStride() + 6 * x + 2 * ch,
                                2);
                            got = v;
                        } else {
                            got = dest.GetData()[size_t(y) * dest.GetStride() + 3 * x + ch];
                        }
                        const int diff = std::abs(got - want[ch]);
                        *worst = std::max(*worst, diff);
                        if (diff > 0) {
                            ++mismatches;
                            ADD_FAILURE()
                                << "algorithm " << int(algorithm) << " tile " << int(tile)
                                << " size " << rows << "x" << cols
                                << (sixteen ? " 16-bit" : " 8-bit") << " pixel (" << x << "," << y
                                << ") channel " << ch << ": got " << got << " want " << want[ch];
                        }
                    }
                }
            }
        }
    }
}

class DemosaicReference : public ::testing::TestWithParam<bool> {
  protected:
    // The parameter picks the instruction-set path, so each test of this fixture runs once with
    // the wide kernels and once without.
    void SetUp() override { Orlex::detail::SetWideKernels(GetParam()); }
    void TearDown() override {
        // The settings are not tied to the fixture object and would carry over into later tests.
        // The pool setting is reset here as well, although just one of the tests changes it.
        Orlex::detail::SetWideKernels(true);
        Orlex::detail::SetPoolMinimumPixels(0);
    }
};

TEST_P(DemosaicReference, OddSizesAllTilesBothDepths) {
    // Rows first, then columns. The smallest sizes are narrower than the filters reach, so border
    // indices are mirrored more than once. The single column is converted but not compared.
    const Case cases[] = {{7, 9}, {33, 35}, {6, 67}, {1, 5}, {4, 1}, {2, 2}, {3, 3}};
    int worst = 0;
    for (const Case& c : cases) {
        for (bool sixteen : {false, true}) {
            CheckAgainstReference(c.rows, c.cols, sixteen, &worst);
        }
    }
    // The kernels must match the reference exactly; no rounding difference is tolerated, including
    // for the algorithm that works in float.
    EXPECT_EQ(worst, 0);
}

TEST_P(DemosaicReference, BandsOnThePoolMatchTheReference) {
    Orlex::detail::SetPoolMinimumPixels(1);  // every image through the pool, 32-row bands
    int worst = 0;
    // 97 and 65 are one more than a multiple of the band height of 32, which leaves a single row
    // for the last band.
    CheckAgainstReference(97, 41, false, &worst);
    CheckAgainstReference(65, 33, true, &worst);
    EXPECT_EQ(worst, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DemosaicReference, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Wide" : "Baseline"; });

TEST(Demosaic, DefaultMeansTheProcessWideAlgorithm) {
    Image source(9, 11, PixelFormat::PixelFormatRaw8, BayerTileFormat::GBRG);
    // The product wraps at 256 and gives uneven data, on which the algorithms produce different
    // results.
    for (unsigned i = 0; i < source.GetDataSize(); ++i)
        source.GetData()[i] = uint8_t(i * 37);
    // The default applies to the whole process, so it is put back at the end for the tests that
    // follow.
    const ColorProcessingAlgorithm saved = Image::GetDefaultColorProcessing();
    ASSERT_EQ(Image::SetDefaultColorProcessing(ColorProcessingAlgorithm::EdgeSensing).GetType(),
              ErrorType::Ok);
    Image byDefault, explicitly;
    // This conversion has to come before SetColorProcessing is called on the source, while the
    // image still follows the default.
    ASSERT_EQ(source.Convert(PixelFormat::PixelFormatBgr, &byDefault).GetType(), ErrorType::Ok);
    ASSERT_EQ(source.SetColorProcessing(ColorProcessingAlgorithm::EdgeSensing).GetType(),
              ErrorType::Ok);
    ASSERT_EQ(source.Convert(PixelFormat::PixelFormatBgr, &explicitly).GetType(), ErrorType::Ok);
    EXPECT_EQ(std::memcmp(byDefault.GetData(), explicitly.GetData(), explicitly.GetDataSize()), 0);
    ASSERT_EQ(source.SetColorProcessing(ColorProcessingAlgorithm::NearestNeighbor).GetType(),
              ErrorType::Ok);
    ASSERT_EQ(source.Convert(PixelFormat::PixelFormatBgr, &explicitly).GetType(), ErrorType::Ok);
    // Shows that the choice of algorithm changes this image; otherwise the equality above would
    // also hold if the setting were ignored.
    EXPECT_NE(std::memcmp(byDefault.GetData(), explicitly.GetData(), explicitly.GetDataSize()), 0);
    EXPECT_EQ(Image::SetDefaultColorProcessing(saved).GetType(), ErrorType::Ok);
}

// A flat colour comes through every algorithm unchanged, in every tile.
TEST(Demosaic, FlatColourIsReproduced) {
    for (BayerTileFormat tile : kTiles) {
        Image source(12, 13, PixelFormat::PixelFormatRaw8, tile);
        const int rx = (tile == BayerTileFormat::GRBG || tile == BayerTileFormat::BGGR) ? 1 : 0;
        const int ry = (tile == BayerTileFormat::GBRG || tile == BayerTileFormat::BGGR) ? 1 : 0;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 13; ++x) {
                // Red and blue lie at opposite corners of the tile, so both parities must match
                // for red and both must differ for blue. The remaining two sites are green.
                const bool red = (y & 1) == ry && (x & 1) == rx;
                const bool blue = (y & 1) != ry && (x & 1) != rx;
                source.GetData()[y * 13 + x] = red ? 200 : (blue ? 40 : 120);
            }
        }
        for (ColorProcessingAlgorithm algorithm : kAlgorithms) {
            // Skipped because it copies the raw mosaic into all three channels, which does not
            // give back the flat colour.
            if (algorithm == ColorProcessingAlgorithm::NoColorProcessing)
                continue;
            // Exact equality is possible because the colour differences are constant: blue minus
            // green is -80 everywhere, and (4 * -80 + 2) >> 2 is -80 again, so 120 - 80 gives 40.
            ASSERT_EQ(source.SetColorProcessing(algorithm).GetType(), ErrorType::Ok);
            Image dest;
            ASSERT_EQ(source.Convert(PixelFormat::PixelFormatBgr, &dest).GetType(), ErrorType::Ok);
            // Steps through the whole buffer in threes, so it relies on rows without padding. In
            // this format blue comes first and red last.
            for (unsigned i = 0; i < dest.GetDataSize(); i += 3) {
                ASSERT_EQ(dest.GetData()[i], 40) << int(algorithm) << " tile " << int(tile);
                ASSERT_EQ(dest.GetData()[i + 1], 120);
                ASSERT_EQ(dest.GetData()[i + 2], 200);
            }
        }
    }
}

}  // namespace
