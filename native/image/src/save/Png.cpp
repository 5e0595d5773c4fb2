// PNG files. Interlaced images go through libpng. Non-interlaced images, the common case, are
// filtered here and compressed with libdeflate, more than twice as fast as zlib for files no
// larger. Filters are chosen per row as libpng does (the one with the smallest sum of absolute
// values). With several processors the rows are split into bands, two per thread, each filtered
// and compressed by the next free thread into a deflate stream of its own; the streams join into
// the one zlib stream PNG requires by clearing the final-block flag of every band but the last
// and ending it with an empty stored block (as a zlib sync flush does), so that the next band
// starts on a byte boundary. A band starts without the 32 KB of history before it, which costs
// about half a kilobyte per band.

#include <libdeflate.h>
#include <png.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "native/core/src/Processors.h"
#include "native/image/src/save/OutputFile.h"
#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

namespace {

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

// libdeflate's level for each PNG level (zlib's scale, 0 .. 9). On camera frames libdeflate's
// greedy levels beat zlib's 1 .. 3 in both time and size; its lazy levels (5, 6) are 2-4 times
// faster than zlib's 4 and 5 with files about 3 % larger; from zlib's default 6 up its
// near-optimal parser (10 .. 12) is needed to match zlib's size, and is still more than twice
// as fast. docs/files-and-video.md lists the measurements.
constexpr int kDeflateLevel[10] = {0, 1, 2, 3, 5, 6, 10, 10, 11, 12};

// The smallest band worth a thread of its own: below this, starting a thread and a compressor
// and losing the history at the band's start cost more than the band's share of the work.
constexpr size_t kMinBandBytes = size_t{1} << 19;

// Runs job(i, worker) for every i in [0, count) on up to `threads` threads, the caller one of
// them; `worker` (below `threads`) tells the threads apart. Threads that cannot be started leave
// their share to the others.
template <typename Job>
void RunParallel(unsigned count, unsigned threads, Job job) {
    std::atomic<unsigned> next{0};
    auto work = [&](unsigned worker) {
        for (unsigned i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            job(i, worker);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned w = 1; w < std::min(threads, count); ++w) {
        try {
            helpers.emplace_back([&work, w] {
                pthread_setname_np(pthread_self(), "orlex-png");
                work(w);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (auto& t : helpers) {
        t.join();
    }
}

// Reads a deflate stream least significant bit first, as deflate packs it. Reads past the end
// give zero bits; Overrun() tells.
class BitReader {
  public:
    BitReader(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}

    // The next n (at most 32) bits, not consumed.
    uint32_t Peek(unsigned n) const {
        const size_t byte = m_bit >> 3;
        uint64_t word = 0;
        if (byte + 8 <= m_size) {
            std::memcpy(&word, m_data + byte, 8);
            if constexpr (std::endian::native == std::endian::big) {
                word = __builtin_bswap64(word);
            }
        } else {
            for (size_t i = 0; i < 8 && byte + i < m_size; ++i) {
                word |= uint64_t{m_data[byte + i]} << (8 * i);
            }
        }
        return static_cast<uint32_t>((word >> (m_bit & 7)) & ((uint64_t{1} << n) - 1));
    }
    void Skip(size_t n) { m_bit += n; }
    uint32_t Take(unsigned n) {
        const uint32_t v = Peek(n);
        m_bit += n;
        return v;
    }
    void AlignToByte() { m_bit = (m_bit + 7) & ~size_t{7}; }
    size_t Position() const { return m_bit; }
    bool Overrun() const { return m_bit > 8 * m_size; }

  private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_bit = 0;
};

// A canonical Huffman code as deflate defines it, decoded by looking the next `m_bits` bits (the
// longest code) up in one table of (symbol << 4 | code length).
class HuffmanCode {
  public:
    // False when the lengths over-subscribe the code. Incomplete codes are allowed (deflate
    // uses them for a single distance code); their unused entries fail in Decode.
    bool Build(const uint8_t* lengths, unsigned count) {
        unsigned histogram[16] = {};
        unsigned longest = 1;
        for (unsigned i = 0; i < count; ++i) {
            ++histogram[lengths[i]];
            longest = std::max<unsigned>(longest, lengths[i]);
        }
        histogram[0] = 0;
        int left = 1;
        unsigned next[16] = {};
        unsigned code = 0;
        for (unsigned len = 1; len < 16; ++len) {
            left = 2 * left - static_cast<int>(histogram[len]);
            if (left < 0) {
                return false;
            }
            code = (code + histogram[len - 1]) << 1;
            next[len] = code;
        }
        m_bits = longest;
        m_table.assign(size_t{1} << m_bits, 0);
        for (unsigned symbol = 0; symbol < count; ++symbol) {
            const unsigned len = lengths[symbol];
            if (len == 0) {
                continue;
            }
            // Codes are sent most significant bit first, so the table is indexed reversed.
            const unsigned reversed = ReverseBits(next[len]++, len);
            for (size_t i = reversed; i < m_table.size(); i += size_t{1} << len) {
                m_table[i] = static_cast<uint16_t>(symbol << 4 | len);
            }
        }
        return true;
    }

    // The next symbol, or -1 for bits that are no code.
    int Decode(BitReader& in) const {
        const uint16_t entry = m_table[in.Peek(m_bits)];
        if ((entry & 15) == 0) {
            return -1;
        }
        in.Skip(entry & 15);
        return entry >> 4;
    }

  private:
    static unsigned ReverseBits(unsigned code, unsigned len) {
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i, code >>= 1) {
            r = r << 1 | (code & 1);
        }
        return r;
    }

    unsigned m_bits = 1;
    std::vector<uint16_t> m_table;
};

// Where a deflate stream's final block starts (the bit offset of its final-block flag) and where
// the stream ends (the bit after the final end-of-block code).
struct StreamEnd {
    size_t finalFlagBit = 0;
    size_t endBit = 0;
};

// Walks the blocks of a deflate stream, decoding their codes without producing output, to find
// its end. False when the stream is malformed or truncated.
bool FindStreamEnd(const unsigned char* data, size_t size, StreamEnd& end) {
    static constexpr uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
    BitReader in(data, size);
    HuffmanCode literals, distances, codeLengths;
    uint8_t lengths[288 + 32];
    for (;;) {
        const size_t flagBit = in.Position();
        const bool final = in.Take(1) != 0;
        const unsigned type = in.Take(2);
        if (type == 0) {  // stored
            in.AlignToByte();
            const uint32_t len = in.Take(16);
            if ((len ^ in.Take(16)) != 0xFFFF) {
                return false;
            }
            in.Skip(8 * size_t{len});
        } else if (type == 1 || type == 2) {
            unsigned literalCount = 288, distanceCount = 32;
            if (type == 1) {  // the fixed codes
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                std::memset(lengths + 288, 5, 32);
            } else {  // codes sent as code lengths, themselves Huffman-coded
                literalCount = in.Take(5) + 257;
                distanceCount = in.Take(5) + 1;
                const unsigned codeLengthCount = in.Take(4) + 4;
                uint8_t codeLengthLengths[19] = {};
                for (unsigned i = 0; i < codeLengthCount; ++i) {
                    codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.Take(3));
                }
                if (!codeLengths.Build(codeLengthLengths, 19)) {
                    return false;
                }
                const unsigned total = literalCount + distanceCount;
                for (unsigned i = 0; i < total;) {
                    const int symbol = codeLengths.Decode(in);
                    if (symbol < 0 || in.Overrun()) {
                        return false;
                    }
                    if (symbol < 16) {
                        lengths[i++] = static_cast<uint8_t>(symbol);
                        continue;
                    }
                    uint8_t value = 0;
                    unsigned repeat = 0;
                    if (symbol == 16) {
                        if (i == 0) {
                            return false;
                        }
                        value = lengths[i - 1];
                        repeat = 3 + in.Take(2);
                    } else if (symbol == 17) {
                        repeat = 3 + in.Take(3);
                    } else {
                        repeat = 11 + in.Take(7);
                    }
                    if (i + repeat > total) {
                        return false;
                    }
                    std::memset(lengths + i, value, repeat);
                    i += repeat;
                }
                if (literalCount > 286 || distanceCount > 30 || lengths[256] == 0) {
                    return false;
                }
            }
            if (!literals.Build(lengths, literalCount) ||
                !distances.Build(lengths + literalCount, distanceCount)) {
                return false;
            }
            for (;;) {
                const int symbol = literals.Decode(in);
                if (symbol < 0 || in.Overrun()) {
                    return false;
                }
                if (symbol < 256) {
                    continue;
                }
                if (symbol == 256) {
                    break;
                }
                if (symbol > 285) {
                    return false;
                }
                in.Skip(kLengthExtraBits[symbol - 257]);
                const int distance = distances.Decode(in);
                if (distance < 0 || distance > 29) {
                    return false;
                }
                in.Skip(distance < 4 ? 0 : distance / 2 - 1);
            }
        } else {
            return false;
        }
        if (in.Overrun()) {
            return false;
        }
        if (final) {
            end.finalFlagBit = flagBit;
            end.endBit = in.Position();
            return true;
        }
    }
}

// Bytes written into with room before and after the payload: the zlib header goes before the
// first band, the joint or the zlib trailer after each band.
struct Buffer {
    static constexpr size_t kHead = 2, kTail = 5;
    std::unique_ptr<unsigned char[]> storage;
    size_t begin = kHead;  // the payload is storage[begin, end)
    size_t end = kHead;
    unsigned char* Payload() { return storage.get() + kHead; }
};

// Makes the deflate stream in `b` go on into the next band's: its final block becomes an
// ordinary one and an empty stored block after it (as zlib's sync flush writes) ends the band
// on a byte boundary.
bool MakeJoinable(Buffer& b) {
    StreamEnd end;
    if (!FindStreamEnd(b.Payload(), b.end - Buffer::kHead, end)) {
        return false;
    }
    unsigned char* p = b.Payload();
    p[end.finalFlagBit / 8] &= static_cast<unsigned char>(~(1u << (end.finalFlagBit % 8)));
    size_t bytes = (end.endBit + 7) / 8;
    const unsigned used = end.endBit % 8;  // bits used in the last byte, 0 for all of them
    if (used != 0) {
        p[bytes - 1] &= static_cast<unsigned char>((1u << used) - 1);
    }
    // The stored block's 3 header bits (not final, stored) are zero: the last byte's spare bits
    // hold them if there are 3, else one more zero byte does. LEN 0 and NLEN 0xFFFF follow on the
    // byte boundary.
    if (used == 0 || 8 - used < 3) {
        p[bytes++] = 0;
    }
    const unsigned char lengths[4] = {0, 0, 0xFF, 0xFF};
    std::memcpy(p + bytes, lengths, 4);
    b.end = Buffer::kHead + bytes + 4;
    return true;
}

struct Band {
    unsigned firstRow = 0;
    unsigned endRow = 0;
    Buffer deflated;
    ErrorType error = ErrorType::Ok;
    std::string message;
};

// What a thread keeps from band to band: its compressor (megabytes at the higher levels) and
// its rows.
struct Worker {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor{
        nullptr, libdeflate_free_compressor};
    std::vector<unsigned char> prev, cur, scratch;
};

// Packs and filters the band's rows into `filtered` (the first row needs the packed row above
// it), then compresses them into the band's own deflate stream, made joinable unless it is the
// last band.
void FilterAndCompress(const PixelView& view, int level, unsigned char* filtered, Band& band,
                       bool last, Worker& worker) {
    const size_t bytesPerPixel = (view.IsColour() ? 3 : 1) * view.BytesPerSample();
    const size_t rowBytes = size_t{view.cols} * bytesPerPixel;
    const size_t lineBytes = rowBytes + 1;
    try {
        if (worker.compressor == nullptr) {
            worker.compressor.reset(libdeflate_alloc_compressor(level));
            if (worker.compressor == nullptr) {
                throw std::bad_alloc();
            }
            worker.cur.resize(rowBytes);
            worker.scratch.resize(4 * rowBytes);
        }
        worker.prev.assign(rowBytes, 0);
        if (band.firstRow > 0) {
            PackRow(view, band.firstRow - 1, worker.prev.data());
        }
        for (unsigned int r = band.firstRow; r < band.endRow; ++r) {
            unsigned char* line = filtered + r * lineBytes;
            PackRow(view, r, worker.cur.data());
            if (level == 0) {
                line[0] = 0;
                std::memcpy(line + 1, worker.cur.data(), rowBytes);
            } else {
                FilterRow(worker.cur.data(), worker.prev.data(), rowBytes, bytesPerPixel, line,
                          worker.scratch.data());
            }
            std::swap(worker.prev, worker.cur);
        }

        const unsigned char* in = filtered + band.firstRow * lineBytes;
        const size_t size = (band.endRow - band.firstRow) * lineBytes;
        const size_t bound = libdeflate_deflate_compress_bound(worker.compressor.get(), size);
        band.deflated.storage =
            std::make_unique_for_overwrite<unsigned char[]>(Buffer::kHead + bound + Buffer::kTail);
        const size_t written = libdeflate_deflate_compress(worker.compressor.get(), in, size,
                                                           band.deflated.Payload(), bound);
        band.deflated.end = Buffer::kHead + written;
        if (written == 0) {
            band.error = ErrorType::ImageLibraryFailure;
            band.message = "libdeflate could not compress";
        } else if (!last && !MakeJoinable(band.deflated)) {
            band.error = ErrorType::ImageLibraryFailure;
            band.message = "libdeflate wrote a stream that cannot be joined";
        }
    } catch (const std::bad_alloc&) {
        band.error = ErrorType::MemoryAllocationFailed;
        band.message = "out of memory for compressing the rows";
    }
}

void WriteChunk(OutputFile& file, const char type[4], const unsigned char* data, size_t size) {
    unsigned char head[8];
    Put32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, type, 4);
    if (size > 0) {
        crc = libdeflate_crc32(crc, data, size);  // libdeflate gives 0 for a null buffer
    }
    unsigned char tail[4];
    Put32(tail, crc);
    file.Write(head, 8);
    file.Write(data, size);
    file.Write(tail, 4);
}

Error WriteBanded(OutputFile& file, const PixelView& view, unsigned pngLevel, unsigned bandCount,
                  unsigned threads) {
    const int level = kDeflateLevel[pngLevel];
    const size_t bytesPerPixel = (view.IsColour() ? 3 : 1) * view.BytesPerSample();
    const size_t rowBytes = size_t{view.cols} * bytesPerPixel;
    const size_t lineBytes = rowBytes + 1;
    const size_t total = lineBytes * view.rows;
    const auto filtered = std::make_unique_for_overwrite<unsigned char[]>(total);

    std::vector<Band> bands(std::clamp(bandCount, 1u, view.rows));
    for (size_t i = 0; i < bands.size(); ++i) {
        bands[i].firstRow = static_cast<unsigned int>(view.rows * i / bands.size());
        bands[i].endRow = static_cast<unsigned int>(view.rows * (i + 1) / bands.size());
    }
    const auto count = static_cast<unsigned int>(bands.size());

    // Each band is filtered and compressed by the next free thread.
    std::vector<Worker> workers(std::clamp(threads, 1u, count));
    RunParallel(
        count, static_cast<unsigned int>(workers.size()), [&](unsigned int b, unsigned int w) {
            FilterAndCompress(view, level, filtered.get(), bands[b], b + 1 == count, workers[w]);
        });

    for (const Band& band : bands) {
        if (band.error != ErrorType::Ok) {
            return file.Fail(band.error, band.message);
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

    // zlib header: deflate with a 32 KB window, the level class in FLEVEL, check bits; the
    // trailer is the Adler-32 of all filtered rows.
    Buffer& first = bands.front().deflated;
    const unsigned int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    first.begin = 0;
    first.storage[0] = 0x78;
    first.storage[1] = static_cast<unsigned char>(flevel << 6);
    first.storage[1] =
        static_cast<unsigned char>(first.storage[1] + (31 - (0x78 * 256 + first.storage[1]) % 31));
    Buffer& last = bands.back().deflated;
    Put32(last.storage.get() + last.end, libdeflate_adler32(1, filtered.get(), total));
    last.end += 4;

    for (const Band& band : bands) {
        constexpr size_t kChunk = size_t{1} << 30;
        const Buffer& b = band.deflated;
        for (size_t off = b.begin; off < b.end; off += kChunk) {
            WriteChunk(file, "IDAT", b.storage.get() + off, std::min(kChunk, b.end - off));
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

unsigned int PngThreads(const PixelView& view, const PNGOption& option) {
    if (option.interlaced) {
        return 1;
    }
    const size_t filtered =
        (size_t{view.cols} * (view.IsColour() ? 3 : 1) * view.BytesPerSample() + 1) * view.rows;
    const size_t bySize = std::max<size_t>(1, filtered / kMinBandBytes);
    return static_cast<unsigned int>(std::min<size_t>({detail::UsableProcessors(), 32, bySize}));
}

Error WritePngInBands(const char* fileName, const PixelView& view, const PNGOption& option,
                      unsigned int bands) {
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
    try {
        return WriteBanded(file, view, option.compressionLevel, bands,
                           std::min(bands, PngThreads(view, option)));
    } catch (const std::bad_alloc&) {
        return file.Fail(ErrorType::MemoryAllocationFailed, "out of memory for the filtered rows");
    }
}

Error WritePng(const char* fileName, const PixelView& view, const PNGOption& option) {
    // Two bands per thread: a thread that another process holds up leaves its second band to
    // the others.
    const unsigned int threads = PngThreads(view, option);
    return WritePngInBands(fileName, view, option, threads == 1 ? 1 : 2 * threads);
}

Error WritePngWithLibpng(const char* fileName, const PixelView& view, const PNGOption& option) {
    OutputFile file(fileName != nullptr ? fileName : "");
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    return WriteWithLibpng(file, view, option);
}

}  // namespace Orlex::save
