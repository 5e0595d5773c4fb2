/*
 * Decodes image files back into plain sample arrays, so that tests can compare what was stored
 * with what was meant to be stored. The pixel readers share one result type, Decoded, which holds
 * the samples interleaved and row by row; ReadTiff adds the compression tag to it. Two such sample
 * arrays can then go to Psnr when a format is lossy. InflatePngData and JpegIsProgressive look at
 * the structure of a file instead of its pixels. TempDir gives the tests a scratch directory, and
 * must outlive their use of the files because its destructor deletes them.
 */
#pragma once

// Independent readers for the files the encoders write: the codec libraries' own decoders and
// the ffmpeg command-line tool. Test helpers only.

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <dirent.h>
#include <openjpeg.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlex_test {

// Samples of a decoded image, row by row, RGB order for colour, widened to 16 bits.
struct Decoded {
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int channels = 0;
    // Tells the depth in the file, not the storage width. Values are widened without scaling, so
    // an 8-bit 200 stays 200; 1-bit TIFF samples are the exception and are stored as 0 or 255.
    unsigned int bitDepth = 0;
    std::vector<uint16_t> samples;
};

// Reads the command's standard output to its end before pclose waits for the shell. A command that
// fails does not throw; the caller sees it only through status, which holds the raw result of
// pclose, so test it against zero and do not read it as an exit code.
inline std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        // Appending by length keeps the zero bytes that raw pixel data contains.
        out.append(buffer, n);
    }
    const int rc = ::pclose(p);
    if (status != nullptr) {
        *status = rc;
    }
    return out;
}

// Decodes any still image ffmpeg reads into gray, gray16le, rgb24 or rgb48le.
inline Decoded ReadWithFfmpeg(const std::string& path, unsigned int rows, unsigned int cols,
                              unsigned int channels, unsigned int bitDepth) {
    // The 16-bit names must be the little-endian ones, because the loop below takes the low byte
    // first.
    const char* fmt = channels == 1 ? (bitDepth == 16 ? "gray16le" : "gray")
                                    : (bitDepth == 16 ? "rgb48le" : "rgb24");
    int status = 0;
    // Standard output carries the pixels, so messages are discarded and failure is seen only in
    // the status and the byte count. One frame is requested because more would break that count.
    const std::string raw = Run("ffmpeg -nostdin -v error -i '" + path +
                                    "' -frames:v 1 -f rawvideo -pix_fmt " + fmt + " - 2>/dev/null",
                                &status);
    Decoded d{rows, cols, channels, bitDepth, {}};
    const size_t count = size_t{rows} * cols * channels;
    // ffmpeg is not asked to scale, so the byte count exposes a picture of another size: 4 rows of
    // 5 rgb48le pixels must give 4 * 5 * 3 * 2 = 120 bytes.
    if (status != 0 || raw.size() != count * (bitDepth / 8)) {
        throw std::runtime_error("ffmpeg could not decode " + path + " (" +
                                 std::to_string(raw.size()) + " bytes)");
    }
    d.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // The casts to unsigned char matter where char is signed: a byte of 0xFF would otherwise
        // widen to -1 and spoil the sample.
        d.samples[i] = bitDepth == 16
                           ? static_cast<uint16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                                   static_cast<unsigned char>(raw[2 * i + 1]) << 8)
                           : static_cast<unsigned char>(raw[i]);
    }
    return d;
}

inline Decoded ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("libpng: " + std::string(image.message));
    }
    Decoded d;
    d.rows = image.height;
    d.cols = image.width;
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const bool wide = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    // Channels and depth are provisional here; the low-level reader below replaces both. Only the
    // height and width of this first pass are kept.
    d.channels = colour ? 3 : 1;
    d.bitDepth = wide ? 16 : 8;
    png_image_free(&image);

    // The simplified API converts 16-bit data to linear light; read the samples as stored.
    FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<unsigned char> data;
    std::vector<png_bytep> rowPtrs;
    // With no error handlers given, libpng reports an error by jumping back here. The vectors are
    // declared above this point so that they are still destroyed properly when the exception
    // leaves the function.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        throw std::runtime_error("libpng failed to read " + path);
    }
    png_init_io(png, f);
    png_read_info(png, info);
    d.bitDepth = png_get_bit_depth(png, info);
    d.channels = png_get_channels(png, info);
    // Has to come before png_read_update_info, which settles the row size that the buffer is built
    // from.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    data.resize(rowBytes * d.rows);
    rowPtrs.resize(d.rows);
    for (unsigned int r = 0; r < d.rows; ++r) {
        rowPtrs[r] = data.data() + r * rowBytes;
    }
    png_read_image(png, rowPtrs.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    const size_t count = size_t{d.rows} * d.cols * d.channels;
    d.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // PNG stores 16-bit samples high byte first, so bytes 0x12 0x34 become 0x1234.
        d.samples[i] =
            d.bitDepth == 16 ? static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]) : data[i];
    }
    return d;
}

// Joins the data of a PNG file's IDAT chunks, checking every chunk's CRC, and inflates it with
// zlib, which checks the stream's header, every block and the Adler-32; returns the number of
// bytes (filtered rows) it holds. Throws when the file or the stream is not valid.
inline size_t InflatePngData(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<unsigned char> file;
    unsigned char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        file.insert(file.end(), buffer, buffer + n);
    }
    std::fclose(f);
    // Each of the upper bytes is widened to uint32_t before its shift, so that a top byte of 0x80
    // or more does not run into the sign bit of an int.
    auto be32 = [&](size_t at) {
        return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
               uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    std::vector<unsigned char> stream;
    size_t rawSize = 0;
    // Starts behind the 8-byte signature. A chunk needs 12 bytes besides its data, 4 each for
    // length, type and CRC, so an empty chunk at the very end of the file is still visited.
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = be32(at);
        if (at + 12 + length > file.size()) {
            throw std::runtime_error(path + ": truncated chunk");
        }
        const unsigned char* type = &file[at + 4];
        // The CRC covers the type and the data but not the length field, and is stored right after
        // the data.
        if (crc32(0, type, static_cast<uInt>(4 + length)) != be32(at + 8 + length)) {
            throw std::runtime_error(path + ": bad chunk CRC");
        }
        // Each row is preceded by one filter byte, so 4 rows of 10 RGB pixels at 8 bits give 4 *
        // (1 + 10 * 3) = 124 bytes.
        if (std::memcmp(type, "IHDR", 4) == 0) {
            const unsigned channels = file[at + 17] == 2 ? 3 : 1;
            rawSize =
                size_t{be32(at + 12)} * (1 + size_t{be32(at + 8)} * channels * (file[at + 16] / 8));
        }
        // Chunk borders may fall anywhere in the zlib stream, so the pieces are joined before
        // inflating.
        if (std::memcmp(type, "IDAT", 4) == 0) {
            stream.insert(stream.end(), type + 4, type + 4 + length);
        }
        at += 12 + length;
    }
    // The spare byte lets a stream that is one byte too long show up in the returned size. A
    // longer one fails in uncompress, and a short one returns a smaller size for the caller to
    // notice.
    std::vector<unsigned char> raw(rawSize + 1);  // room for one byte too many
    uLongf size = raw.size();
    const int status = uncompress(raw.data(), &size, stream.data(), stream.size());
    if (status != Z_OK) {
        throw std::runtime_error(path + ": zlib status " + std::to_string(status));
    }
    return size;
}

inline Decoded ReadJpeg(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output dimensions and component count are valid only after jpeg_start_decompress.
    Decoded d{cinfo.output_height,
              cinfo.output_width,
              static_cast<unsigned int>(cinfo.output_components),
              8,
              {}};
    std::vector<unsigned char> row(size_t{d.cols} * d.channels);
    // jpeg_read_scanlines advances output_scanline, which ends the loop. All rows must be read
    // before jpeg_finish_decompress.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        d.samples.insert(d.samples.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return d;
}

inline bool JpegIsProgressive(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Decided from the header alone, without decoding pixels. A sequential file with its
    // components in separate scans also counts as true.
    const bool progressive = jpeg_has_multiple_scans(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return progressive;
}

struct TiffInfo {
    Decoded image;
    uint16_t compression = 0;
};

inline TiffInfo ReadTiff(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        throw std::runtime_error("libtiff cannot open " + path);
    }
    TiffInfo info;
    uint32_t w = 0, h = 0;
    // TIFFGetField leaves its variable alone when a tag is absent, so these starting values
    // matter.
    uint16_t spp = 1, bps = 8, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &info.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    Decoded& d = info.image;
    d.rows = h;
    d.cols = w;
    d.channels = spp;
    d.bitDepth = bps;
    // Makes the JPEG codec return RGB instead of YCbCr. It must be set before TIFFScanlineSize,
    // since it can change the size of a row.
    if (info.compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    std::vector<unsigned char> row(TIFFScanlineSize(tif));
    for (uint32_t r = 0; r < h; ++r) {
        if (TIFFReadScanline(tif, row.data(), r, 0) != 1) {
            TIFFClose(tif);
            throw std::runtime_error("libtiff cannot read row " + std::to_string(r));
        }
        for (uint32_t i = 0; i < w * spp; ++i) {
            if (bps == 1) {
                // The first pixel is in the highest bit: sample 10 is in byte 1, shifted right by
                // 5.
                d.samples.push_back((row[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0);
            } else if (bps == 16) {
                // libtiff has already put the sample into host byte order, so a plain copy is
                // enough.
                uint16_t v;
                std::memcpy(&v, &row[2 * i], 2);
                d.samples.push_back(v);
            } else {
                d.samples.push_back(row[i]);
            }
        }
    }
    TIFFClose(tif);
    return info;
}

inline Decoded ReadJpeg2000(const std::string& path, bool codestream) {
    opj_codec_t* codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_setup_decoder(codec, &p);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_image_t* image = nullptr;
    // The order is fixed: the header read creates the image that opj_decode fills, and the first
    // failure skips the remaining calls.
    if (stream == nullptr || !opj_read_header(stream, codec, &image) ||
        !opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) {
        throw std::runtime_error("OpenJPEG cannot decode " + path);
    }
    // Component 0 supplies the size and depth for the whole image, so the components must all have
    // the same dimensions.
    Decoded d{image->comps[0].h, image->comps[0].w, image->numcomps, image->comps[0].prec, {}};
    for (size_t i = 0; i < size_t{d.rows} * d.cols; ++i) {
        for (unsigned int c = 0; c < d.channels; ++c) {
            d.samples.push_back(static_cast<uint16_t>(image->comps[c].data[i]));
        }
    }
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return d;
}

// Gives decibels: with the peak at 255, samples that are all off by one yield about 48.1. Arrays
// that are empty or differ in length give 0, which fails a lower bound, and equal arrays give 999
// in place of infinity.
inline double Psnr(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                   double peak = 255.0) {
    if (a.size() != b.size() || a.empty()) {
        return 0.0;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) {
        return 999.0;
    }
    return 10.0 * std::log10(peak * peak / (sum / double(a.size())));
}

// A fresh empty directory under /tmp, removed with its files by the destructor.
class TempDir {
  public:
    TempDir() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/orlex-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = made;
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }
    // Names of the entries (hidden ones included).
    std::vector<std::string> Entries() const {
        // The order is whatever readdir delivers, so sort before comparing with a list. A
        // directory that cannot be opened gives an empty result.
        std::vector<std::string> names;
        if (DIR* d = ::opendir(m_path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") {
                    names.push_back(n);
                }
            }
            ::closedir(d);
        }
        return names;
    }

  private:
    std::string m_path;
};

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
// A missing file and an empty one both give 0; Exists tells them apart.
inline size_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace orlex_test
