// Netpbm grey (PGM) and colour (PPM) files, binary or ASCII, 8 or 16 bits per sample. 16-bit
// samples are written most significant byte first, as Netpbm defines.

#include <charconv>
#include <string>
#include <vector>

#include "native/image/src/save/OutputFile.h"
#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

namespace {

// One row of samples as the file holds them (RGB order for colour), host-order uint16_t for
// 16-bit views.
template <typename Sample>
void GatherRow(const PixelView& v, unsigned int row, unsigned int outChannels, Sample* out) {
    // Reads start at the row pointer the view gives and move on by the view's own channel count,
    // so the output channel count can differ from the input's.
    SampleRow<Sample> in{v.Row(row)};
    const unsigned int channels = v.Channels();
    // Both cases read just the first sample of a pixel and repeat it outChannels times. A grey
    // value of 90 written with three channels becomes 90 90 90.
    if (outChannels == 1 || v.layout == Layout::Grey) {
        for (unsigned int c = 0; c < v.cols; ++c) {
            const Sample s = in[size_t{c} * channels];
            for (unsigned int k = 0; k < outChannels; ++k) {
                *out++ = s;
            }
        }
        return;
    }
    // Three samples are written per pixel while the input moves on by the view's channel count,
    // which skips an unused fourth sample. A pixel stored as 10, 20, 30 in BGR order comes out as
    // 30, 20, 10.
    const bool bgr = v.IsBgrOrder();
    for (unsigned int c = 0; c < v.cols; ++c, in += channels) {
        *out++ = in[bgr ? 2 : 0];
        *out++ = in[1];
        *out++ = in[bgr ? 0 : 2];
    }
}

// Expects channels to be 1 or 3. With 1, GatherRow keeps only the first sample of a pixel, so the
// caller must pass a grey view.
Error WritePnm(const char* fileName, const PixelView& view, bool binary, unsigned int channels) {
    OutputFile file(fileName != nullptr ? fileName : "");
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    const bool wide = view.bitDepth == 16;
    // Binary colour of 640 x 480 at 8 bits gives the header "P6\n640 480\n255\n"; the same image
    // in ASCII starts with P3.
    const char magic = channels == 1 ? (binary ? '5' : '2') : (binary ? '6' : '3');
    const std::string header = std::string("P") + magic + "\n" + std::to_string(view.cols) + " " +
                               std::to_string(view.rows) + "\n" + (wide ? "65535" : "255") + "\n";
    file.Write(header.data(), header.size());

    const size_t samples = size_t{view.cols} * channels;
    // Only the buffer for the view's sample width gets memory; the other stays empty and must not
    // be read.
    std::vector<uint16_t> wideRow(wide ? samples : 0);
    std::vector<unsigned char> narrowRow(wide ? 0 : samples);
    // Binary rows, or ASCII text of one row (at most 6 characters per sample).
    std::vector<char> out(binary ? samples * (wide ? 2 : 1) : samples * 6 + 2);
    // These bytes already match the file, so GatherRow and the row buffers are bypassed. When
    // stride differs from cols, each row is written on its own to keep the padding out of the
    // file.
    if (binary && !wide && channels == 1 && view.layout == Layout::Grey) {
        // 8-bit grey: the rows as they are, in one block when they lie back to back.
        if (view.stride == view.cols) {
            file.Write(view.data, size_t{view.rows} * view.cols);
        } else {
            for (unsigned int r = 0; r < view.rows && !file.Failed(); ++r) {
                file.Write(view.Row(r), view.cols);
            }
        }
        return file.Commit();
    }
    for (unsigned int r = 0; r < view.rows && !file.Failed(); ++r) {
        if (wide) {
            GatherRow<uint16_t>(view, r, channels, wideRow.data());
        } else {
            GatherRow<unsigned char>(view, r, channels, narrowRow.data());
        }
        if (binary) {
            if (wide) {
                for (size_t i = 0; i < samples; ++i) {
                    // Shifting the value, rather than copying its memory, gives the same byte
                    // order on every host: 0x1234 is written as 0x12, 0x34.
                    out[2 * i] = static_cast<char>(wideRow[i] >> 8);
                    out[2 * i + 1] = static_cast<char>(wideRow[i] & 0xff);
                }
                file.Write(out.data(), samples * 2);
            } else {
                file.Write(narrowRow.data(), samples);
            }
            continue;
        }
        // ASCII: samples separated by spaces, lines kept under 70 characters.
        char* p = out.data();
        char* lineStart = p;
        for (size_t i = 0; i < samples; ++i) {
            const unsigned int value = wide ? wideRow[i] : narrowRow[i];
            // The length so far includes the trailing space. At 64, a five-digit sample still fits
            // and ends the line at 69 characters; beyond that, the space before the sample becomes
            // the line break.
            if (p - lineStart > 64) {
                p[-1] = '\n';
                lineStart = p;
            }
            // A 16-bit value has at most five digits, so the limit of six is not reached and the
            // space takes the sixth place.
            p = std::to_chars(p, p + 6, value).ptr;
            *p++ = ' ';
        }
        // Replaces the last sample's trailing space, so the row must hold at least one sample.
        p[-1] = '\n';
        file.Write(out.data(), static_cast<size_t>(p - out.data()));
    }
    return file.Commit();
}

}  // namespace

// Colour is refused rather than reduced here, because WritePnm with one channel would store only
// the first sample of each pixel.
Error WritePgm(const char* fileName, const PixelView& view, const PGMOption& option) {
    if (view.layout != Layout::Grey) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, std::string("Cannot save '") +
                                                            (fileName ? fileName : "") +
                                                            "': a PGM file holds grey images only");
    }
    return WritePnm(fileName, view, option.binaryFile, 1);
}

// Takes grey views too, since GatherRow repeats their sample for all three channels.
Error WritePpm(const char* fileName, const PixelView& view, const PPMOption& option) {
    return WritePnm(fileName, view, option.binaryFile, 3);
}

// No header is written, so a reader has to know the dimensions and pixel format from elsewhere.
Error WriteRaw(const char* fileName, const unsigned char* data, size_t size) {
    OutputFile file(fileName != nullptr ? fileName : "");
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    file.Write(data, size);
    return file.Commit();
}

}  // namespace Orlex::save
