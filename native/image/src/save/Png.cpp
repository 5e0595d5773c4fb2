// PNG files. Interlaced images go through libpng. Non-interlaced images, the common case, are
// filtered and compressed in parallel row bands into one zlib stream: each band is deflated on
// its own thread with the last 32 KB of the band before it as its dictionary and ends on a sync
// flush, so the bands join into one valid stream almost as small as a single-threaded one.
// Filters are chosen per row as libpng does (the one with the smallest sum of absolute values).

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "native/image/src/save/OutputFile.h"
#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

namespace {

constexpr size_t kWindow = 32768;

void Put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// One row as the PNG holds it: grey or RGB, 16-bit samples most significant byte first.
void PackRow(const PixelView& v, unsigned int row, unsigned char* out) {
    const unsigned int channels = v.Channels();
    const unsigned int outChannels = v.IsColour() ? 3 : 1;
    const bool bgr = v.IsBgrOrder();
    if (v.bitDepth == 8) {
        const unsigned char* in = v.Row(row);
        if (channels == 1) {
            std::memcpy(out, in, v.cols);
            return;
        }
        for (unsigned int c = 0; c < v.cols; ++c, in += channels, out += 3) {
            out[0] = in[bgr ? 2 : 0];
            out[1] = in[1];
            out[2] = in[bgr ? 0 : 2];
        }
        return;
    }
    SampleRow<uint16_t> in{v.Row(row)};
    for (unsigned int c = 0; c < v.cols; ++c, in += channels) {
        for (unsigned int k = 0; k < outChannels; ++k) {
            const unsigned int src = outChannels == 1 ? 0 : (bgr ? 2 - k : k);
            *out++ = static_cast<unsigned char>(in[src] >> 8);
            *out++ = static_cast<unsigned char>(in[src]);
        }
    }
}

// The sum of a filtered row's bytes taken as signed values, libpng's measure of how well a
// filter did.
inline uint64_t SignedSum(const unsigned char* f, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += f[i] < 128 ? f[i] : 256 - f[i];
    }
    return sum;
}

// Filters `cur` (with `prev` the row above, all zero for the first row) into out[0] = filter
// type, out[1..] = filtered bytes, choosing the filter with the smallest signed sum. `scratch`
// holds 4 rows of `n` bytes. Each filter is its own simple loop so that the compiler vectorises
// it.
void FilterRow(const unsigned char* cur, const unsigned char* prev, size_t n, size_t bpp,
               unsigned char* out, unsigned char* scratch) {
    unsigned char* sub = scratch;
    unsigned char* up = scratch + n;
    unsigned char* avg = scratch + 2 * n;
    unsigned char* paeth = scratch + 3 * n;
    const size_t head = std::min(bpp, n);
    for (size_t i = 0; i < head; ++i) {
        sub[i] = cur[i];
        avg[i] = static_cast<unsigned char>(cur[i] - (prev[i] >> 1));
        paeth[i] = static_cast<unsigned char>(cur[i] - prev[i]);
    }
    for (size_t i = head; i < n; ++i) {
        sub[i] = static_cast<unsigned char>(cur[i] - cur[i - bpp]);
    }
    for (size_t i = 0; i < n; ++i) {
        up[i] = static_cast<unsigned char>(cur[i] - prev[i]);
    }
    for (size_t i = head; i < n; ++i) {
        avg[i] = static_cast<unsigned char>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
    }
    for (size_t i = head; i < n; ++i) {
        const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        paeth[i] = static_cast<unsigned char>(cur[i] - predicted);
    }
    const unsigned char* candidates[5] = {cur, sub, up, avg, paeth};
    int best = 0;
    uint64_t bestSum = SignedSum(cur, n);
    for (int k = 1; k < 5; ++k) {
        const uint64_t sum = SignedSum(candidates[k], n);
        if (sum < bestSum) {
            bestSum = sum;
            best = k;
        }
    }
    out[0] = static_cast<unsigned char>(best);
    std::memcpy(out + 1, candidates[best], n);
}

unsigned int ThreadCount(size_t bytes) {
    if (bytes < (size_t{1} << 18)) {
        return 1;
    }
    const unsigned int hw = std::max(1u, std::thread::hardware_concurrency());
    const auto bySize = static_cast<unsigned int>(bytes / (size_t{1} << 17));
    return std::max(1u, std::min({hw, 32u, bySize}));
}

template <typename Job>
void RunParallel(unsigned int count, Job job) {
    if (count == 1) {
        job(0u);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    for (unsigned int i = 1; i < count; ++i) {
        threads.emplace_back(job, i);
    }
    job(0u);
    for (auto& t : threads) {
        t.join();
    }
}

struct Band {
    unsigned int firstRow = 0;
    unsigned int endRow = 0;
    std::vector<unsigned char> deflated;
    uLong adler = 1;
    int status = Z_OK;
};

void WriteChunk(OutputFile& file, const char type[4], const unsigned char* data, size_t size) {
    unsigned char head[8];
    Put32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) {
        crc = crc32_z(crc, data, size);  // zlib gives 0 for a null buffer
    }
    unsigned char tail[4];
    Put32(tail, static_cast<uint32_t>(crc));
    file.Write(head, 8);
    file.Write(data, size);
    file.Write(tail, 4);
}

Error WriteBanded(OutputFile& file, const PixelView& view, int level) {
    const size_t bytesPerPixel = (view.IsColour() ? 3 : 1) * view.BytesPerSample();
    const size_t rowBytes = size_t{view.cols} * bytesPerPixel;
    const size_t lineBytes = rowBytes + 1;
    const size_t total = lineBytes * view.rows;
    std::vector<unsigned char> filtered(total);

    // One band per thread, and no band above 1 GB (zlib counts in 32 bits).
    const auto bySize = static_cast<unsigned int>(total / (size_t{1} << 30) + 1);
    const unsigned int threads = std::max(ThreadCount(total), bySize);
    std::vector<Band> bands(std::min<unsigned int>(threads, view.rows));
    for (size_t i = 0; i < bands.size(); ++i) {
        bands[i].firstRow = static_cast<unsigned int>(view.rows * i / bands.size());
        bands[i].endRow = static_cast<unsigned int>(view.rows * (i + 1) / bands.size());
    }
    const auto count = static_cast<unsigned int>(bands.size());

    // Pass 1: pack and filter each band's rows (each needs the packed row above it).
    RunParallel(count, [&](unsigned int b) {
        Band& band = bands[b];
        std::vector<unsigned char> prev(rowBytes, 0), cur(rowBytes), scratch(4 * rowBytes);
        if (band.firstRow > 0) {
            PackRow(view, band.firstRow - 1, prev.data());
        }
        for (unsigned int r = band.firstRow; r < band.endRow; ++r) {
            PackRow(view, r, cur.data());
            if (level == 0) {
                filtered[r * lineBytes] = 0;
                std::memcpy(&filtered[r * lineBytes + 1], cur.data(), rowBytes);
            } else {
                FilterRow(cur.data(), prev.data(), rowBytes, bytesPerPixel,
                          &filtered[r * lineBytes], scratch.data());
            }
            std::swap(prev, cur);
        }
    });

    // Pass 2: deflate each band, primed with the 32 KB before it.
    RunParallel(count, [&](unsigned int b) {
        Band& band = bands[b];
        const size_t begin = band.firstRow * lineBytes;
        const size_t size = (band.endRow - band.firstRow) * lineBytes;
        z_stream z{};
        band.status = deflateInit2(&z, level, Z_DEFLATED, -15, 8,
                                   level == 0 ? Z_DEFAULT_STRATEGY : Z_FILTERED);
        if (band.status != Z_OK) {
            return;
        }
        if (begin > 0 && level > 0) {
            const size_t dict = std::min(begin, kWindow);
            deflateSetDictionary(&z, &filtered[begin - dict], static_cast<uInt>(dict));
        }
        band.deflated.resize(deflateBound(&z, size) + 16);
        z.next_in = &filtered[begin];
        z.next_out = band.deflated.data();
        z.avail_out = static_cast<uInt>(band.deflated.size());
        size_t remaining = size;
        const bool last = b + 1 == bands.size();
        int status = Z_OK;
        do {
            const size_t step = std::min<size_t>(remaining, 1u << 30);
            z.avail_in = static_cast<uInt>(step);
            remaining -= step;
            const int flush = remaining > 0 ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
            status = deflate(&z, flush);
        } while (remaining > 0 && status == Z_OK);
        band.status = (status == Z_STREAM_END || (status == Z_OK && !last)) ? Z_OK : status;
        band.deflated.resize(z.total_out);
        deflateEnd(&z);
        band.adler = adler32_z(1, &filtered[begin], size);
    });

    for (const Band& band : bands) {
        if (band.status != Z_OK) {
            return file.Fail(ErrorType::ImageLibraryFailure,
                             "zlib failed with status " + std::to_string(band.status));
        }
    }

    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    file.Write(kSignature, 8);
    unsigned char ihdr[13];
    Put32(ihdr, view.cols);
    Put32(ihdr + 4, view.rows);
    ihdr[8] = static_cast<unsigned char>(view.bitDepth);
    ihdr[9] = view.IsColour() ? 2 : 0;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    WriteChunk(file, "IHDR", ihdr, sizeof ihdr);

    // zlib header: deflate with a 32 KB window, the level class in FLEVEL, check bits.
    const unsigned int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned char header[2] = {0x78, static_cast<unsigned char>(flevel << 6)};
    header[1] = static_cast<unsigned char>(header[1] + (31 - (header[0] * 256 + header[1]) % 31));
    uLong adler = 1;
    for (const Band& band : bands) {
        const size_t size = (band.endRow - band.firstRow) * lineBytes;
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(size));
    }
    unsigned char trailer[4];
    Put32(trailer, static_cast<uint32_t>(adler));
    bands.front().deflated.insert(bands.front().deflated.begin(), header, header + 2);
    bands.back().deflated.insert(bands.back().deflated.end(), trailer, trailer + 4);

    for (const Band& band : bands) {
        constexpr size_t kChunk = size_t{1} << 30;
        for (size_t off = 0; off < band.deflated.size(); off += kChunk) {
            WriteChunk(file, "IDAT", band.deflated.data() + off,
                       std::min(kChunk, band.deflated.size() - off));
        }
    }
    WriteChunk(file, "IEND", nullptr, 0);
    return file.Commit();
}

// libpng's errors end the write through longjmp; the message is kept for the Error.
struct PngContext {
    OutputFile* file;
    std::string message;
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    ctx->message = message != nullptr ? message : "libpng error";
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}
void OnPngWrite(png_structp png, png_bytep data, size_t size) {
    static_cast<PngContext*>(png_get_io_ptr(png))->file->Write(data, size);
}
void OnPngFlush(png_structp) {}

Error WriteWithLibpng(OutputFile& file, const PixelView& view, const PNGOption& option) {
    PngContext ctx{&file, {}};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, OnPngError, OnPngWarning);
    if (png == nullptr) {
        return file.Fail(ErrorType::MemoryAllocationFailed, "libpng could not start");
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(view.rows);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return file.Fail(ErrorType::ImageLibraryFailure,
                         ctx.message.empty() ? "libpng could not start" : ctx.message);
    }
    png_set_write_fn(png, &ctx, OnPngWrite, OnPngFlush);
    png_set_compression_level(png, static_cast<int>(option.compressionLevel));
    png_set_IHDR(png, info, view.cols, view.rows, static_cast<int>(view.bitDepth),
                 view.IsColour() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 option.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (view.IsBgrOrder()) {
        png_set_bgr(png);
    }
    if (view.Channels() == 4) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // strips the unused sample
    }
    if (view.bitDepth == 16) {
        png_set_swap(png);  // host order (little-endian) to the file's big-endian
    }
    for (unsigned int r = 0; r < view.rows; ++r) {
        rows[r] = const_cast<png_bytep>(view.Row(r));
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file.Commit();
}

}  // namespace

Error WritePng(const char* fileName, const PixelView& view, const PNGOption& option) {
    const std::string name = fileName != nullptr ? fileName : "";
    if (option.compressionLevel > 9) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': PNG compression level " +
                               std::to_string(option.compressionLevel) + " is outside 0 .. 9");
    }
    OutputFile file(name);
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    if (option.interlaced) {
        return WriteWithLibpng(file, view, option);
    }
    return WriteBanded(file, view, static_cast<int>(option.compressionLevel));
}

Error WritePngWithLibpng(const char* fileName, const PixelView& view, const PNGOption& option) {
    OutputFile file(fileName != nullptr ? fileName : "");
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    return WriteWithLibpng(file, view, option);
}

}  // namespace Orlex::save
