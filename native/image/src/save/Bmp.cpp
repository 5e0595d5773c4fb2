// Windows bitmaps: 24-bit BGR, or 8-bit indexed with a grey palette (grey images) or a
// median-cut palette (colour images). Rows bottom-up, each padded to four bytes.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "native/image/src/save/OutputFile.h"
#include "native/image/src/save/PixelView.h"
#include "native/image/src/save/Quantize.h"

namespace Orlex::save {

namespace {

void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Fills the 14-byte file header and the 40-byte info header field by field, since a struct would
// bring padding and the host's byte order. For 5 x 2 pixels at 24 bits, rowBytes is 16, the pixels
// start at 54, and the file size is 54 + 32 = 86. With 256 palette entries the pixels start at 54
// + 1024 = 1078.
void WriteHeaders(OutputFile& file, const PixelView& view, unsigned int bitsPerPixel,
                  uint32_t rowBytes, uint32_t paletteEntries) {
    // Zeroed, so the reserved bytes 6 to 9, which get no value below, are written as 0.
    unsigned char h[54] = {};
    const uint32_t offset = 54 + paletteEntries * 4;
    const uint32_t imageBytes = rowBytes * view.rows;
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, offset + imageBytes);
    Put32(h + 10, offset);
    Put32(h + 14, 40);
    Put32(h + 18, view.cols);
    Put32(h + 22, view.rows);  // positive: bottom-up rows
    Put16(h + 26, 1);
    Put16(h + 28, static_cast<uint16_t>(bitsPerPixel));
    Put32(h + 30, 0);  // BI_RGB
    Put32(h + 34, imageBytes);
    Put32(h + 38, 2835);  // 72 dpi
    Put32(h + 42, 2835);
    Put32(h + 46, paletteEntries);
    Put32(h + 50, 0);
    file.Write(h, sizeof h);
}

}  // namespace

Error WriteBmp(const char* fileName, const PixelView& view, const BMPOption& option) {
    const std::string name = fileName != nullptr ? fileName : "";
    // Rounds up to a multiple of four: 5 pixels at 3 bytes give (15 + 3) / 4 * 4 = 16, and 4
    // pixels stay at 12.
    const uint64_t rowBytes64 =
        (uint64_t{view.cols} * (option.indexedColor_8bit ? 1 : 3) + 3) / 4 * 4;
    // The header's size fields hold 32 bits, so the total is tested in 64 bits before rowBytes is
    // narrowed. The 1024 palette bytes are counted for 24-bit files too, which keeps one test for
    // both kinds.
    if (rowBytes64 * view.rows + 54 + 1024 > 0xffffffffu) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': " + std::to_string(view.cols) + " x " +
                               std::to_string(view.rows) + " is too large for a BMP file");
    }
    const auto rowBytes = static_cast<uint32_t>(rowBytes64);
    OutputFile file(name);
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    // Starts at zero, and the loops below store pixels only in front of the padding, so the
    // padding bytes stay 0 in every row.
    std::vector<unsigned char> row(rowBytes, 0);
    if (!option.indexedColor_8bit) {
        WriteHeaders(file, view, 24, rowBytes, 0);
        std::vector<unsigned char> rgb(size_t{view.cols} * 3);
        const bool asIs = view.layout == Layout::Bgr && view.bitDepth == 8;
        const size_t pixelBytes = size_t{view.cols} * 3;
        // Counts from rows - 1 down to 0; testing before the decrement lets an unsigned counter
        // stop after row 0. A failed write ends the loop, and the result still comes from
        // Commit().
        for (unsigned int r = view.rows; r-- > 0 && !file.Failed();) {
            if (asIs) {
                // Already the file's order: the row, then its padding.
                file.Write(view.Row(r), pixelBytes);
                // Nothing stores into `row` on this path, so its tail is zeros. The length is 0
                // when the pixels already fill a multiple of four.
                file.Write(row.data() + pixelBytes, rowBytes - pixelBytes);
                continue;
            }
            RowToRgb8(view, r, rgb.data());
            for (size_t c = 0; c < view.cols; ++c) {
                row[3 * c] = rgb[3 * c + 2];
                row[3 * c + 1] = rgb[3 * c + 1];
                row[3 * c + 2] = rgb[3 * c];
            }
            file.Write(row.data(), rowBytes);
        }
        return file.Commit();
    }

    std::array<unsigned char, 1024> palette{};
    // The palette maps each index to the same grey level, so the grey samples serve directly as
    // indices. The fourth byte of each entry stays 0.
    if (view.layout == Layout::Grey) {
        WriteHeaders(file, view, 8, rowBytes, 256);
        for (unsigned int i = 0; i < 256; ++i) {
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] =
                static_cast<unsigned char>(i);
        }
        file.Write(palette.data(), palette.size());
        for (unsigned int r = view.rows; r-- > 0 && !file.Failed();) {
            RowToGrey8(view, r, row.data());
            file.Write(row.data(), rowBytes);
        }
        return file.Commit();
    }

    // Colour: reduce to at most 256 colours, then write indices.
    std::vector<unsigned char> rgb(size_t{view.rows} * view.cols * 3);
    // Quantizing needs the pixels of the whole image at once, so they are unpacked top-down into
    // one buffer without padding; the order is reversed only when the indices are written.
    for (unsigned int r = 0; r < view.rows; ++r) {
        RowToRgb8(view, r, rgb.data() + size_t{r} * view.cols * 3);
    }
    const Quantized q = QuantizeColours(rgb.data(), size_t{view.rows} * view.cols);
    WriteHeaders(file, view, 8, rowBytes, 256);
    // Unused entries stay black, because the header announces 256 whatever the quantizer returned.
    // More than 256 would run past the array.
    for (size_t i = 0; i < q.palette.size(); ++i) {
        palette[4 * i] = q.palette[i][2];
        palette[4 * i + 1] = q.palette[i][1];
        palette[4 * i + 2] = q.palette[i][0];
    }
    file.Write(palette.data(), palette.size());
    for (unsigned int r = view.rows; r-- > 0 && !file.Failed();) {
        // Indices are one byte per pixel with no gap between rows, hence the step of `cols` here
        // and not rowBytes.
        std::memcpy(row.data(), q.indices.data() + size_t{r} * view.cols, view.cols);
        file.Write(row.data(), rowBytes);
    }
    return file.Commit();
}

}  // namespace Orlex::save
