// Image::Convert: checks the pair of formats, shapes the destination and runs the kernels in
// bands of rows, on the worker pool for large images.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include <Orlex/Image.h>

#include "native/image/src/PixelFormatInfo.h"
#include "native/image/src/convert/Convert.h"
#include "native/image/src/convert/Kernels.h"
#include "native/image/src/convert/WorkerPool.h"

namespace Orlex {

namespace detail {

bool IsConversionTarget(PixelFormat format) {
    using P = PixelFormat;
    switch (format) {
        case P::PixelFormatMono8:
        case P::PixelFormatMono16:
        case P::PixelFormatRgb:
        case P::PixelFormatRgbu:
        case P::PixelFormatBgr:
        case P::PixelFormatBgru:
        case P::PixelFormatRgb16:
        case P::PixelFormatBgr16:
        case P::PixelFormatBgru16:
        case P::PixelFormat411Yuv8:
        case P::PixelFormat422Yuv8:
        case P::PixelFormat444Yuv8:
            return true;
        default:
            return false;
    }
}

namespace {

bool IsWideSource(PixelFormat format) {
    using P = PixelFormat;
    switch (format) {
        case P::PixelFormatMono12:
        case P::PixelFormatMono16:
        case P::PixelFormatSignedMono16:
        case P::PixelFormatRaw12:
        case P::PixelFormatRaw16:
        case P::PixelFormatRgb16:
        case P::PixelFormatBgr16:
        case P::PixelFormatBgru16:
        case P::PixelFormatSignedRgb16:
            return true;
        default:
            return false;
    }
}

bool IsConversionSource(PixelFormat format) {
    return Describe(format).known && format != PixelFormat::PixelFormat422Yuv8Jpeg;
}

// Red sample position in the 2 x 2 tile at even coordinates.
void TileOrigin(BayerTileFormat tile, int& rx, int& ry) {
    switch (tile) {
        case BayerTileFormat::GRBG:
            rx = 1;
            ry = 0;
            break;
        case BayerTileFormat::GBRG:
            rx = 0;
            ry = 1;
            break;
        case BayerTileFormat::BGGR:
            rx = 1;
            ry = 1;
            break;
        default:
            rx = 0;
            ry = 0;
            break;
    }
}

constexpr int kBandRows = 32;
// Below this many pixels an image is converted on the caller's thread only.
constexpr uint64_t kDefaultPoolPixels = 512 * 1024;
std::atomic<uint64_t> g_poolPixels{kDefaultPoolPixels};

// The last-level cache of the processor the process starts on, as Linux reports it (a virtual
// machine's own topology, where the processor's would count the caches of every core complex).
uint64_t LastLevelCacheBytes() {
    constexpr uint64_t kFallback = uint64_t(32) << 20;
    std::FILE* file = std::fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r");
    if (file == nullptr) {
        return kFallback;
    }
    unsigned long long value = 0;
    char unit = 0;
    const int read = std::fscanf(file, "%llu%c", &value, &unit);
    std::fclose(file);
    if (read < 1 || value == 0) {
        return kFallback;
    }
    const uint64_t scale = unit == 'K' ? 1024 : unit == 'M' ? 1024 * 1024 : 1;
    return value * scale;
}

// Destinations of more than this many bytes are written with streaming stores: they do not fit
// the cache, so reading their lines before writing them would only double the memory traffic.
std::atomic<uint64_t> g_streamBytes{0};

void RunBandTask(void* context, std::size_t index) {
    const auto& job = *static_cast<const ConvertJob*>(context);
    const int y0 = static_cast<int>(index) * kBandRows;
    ConvertRows(job, y0, std::min(job.rows, y0 + kBandRows));
}

}  // namespace

void SetPoolMinimumPixels(uint64_t pixels) {
    g_poolPixels.store(pixels == 0 ? kDefaultPoolPixels : pixels, std::memory_order_relaxed);
}

void SetStreamingMinimumBytes(uint64_t bytes) {
    g_streamBytes.store(bytes, std::memory_order_relaxed);
}

uint64_t StreamingMinimumBytes() {
    const uint64_t set = g_streamBytes.load(std::memory_order_relaxed);
    if (set != 0) {
        return set;
    }
    static const uint64_t cache = LastLevelCacheBytes();
    return cache;
}

void RunConversion(const ConvertJob& job) {
    const std::size_t bands = (static_cast<std::size_t>(job.rows) + kBandRows - 1) / kBandRows;
    if (uint64_t(job.rows) * uint64_t(job.cols) < g_poolPixels.load(std::memory_order_relaxed)) {
        ConvertRows(job, 0, job.rows);
        return;
    }
    WorkerPool::Run(bands, &RunBandTask, const_cast<ConvertJob*>(&job));
}

}  // namespace detail

Error Image::Convert(PixelFormat format, Image* pDestImage) const {
    using detail::PixelFormatName;
    const PixelFormat source = GetPixelFormat();
    if (pDestImage == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "Convert from " + PixelFormatName(source) +
                                                            " into " + PixelFormatName(format) +
                                                            " was given no destination image");
    }
    if (!detail::IsConversionSource(source) ||
        (format != source && !detail::IsConversionTarget(format))) {
        return ORLEX_ERROR(
            ErrorType::ImageConversionFailed,
            "Cannot convert from " + PixelFormatName(source) + " into " + PixelFormatName(format));
    }
    if (GetData() == nullptr || GetRows() == 0 || GetCols() == 0) {
        return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                           "Cannot convert from " + PixelFormatName(source) + " into " +
                               PixelFormatName(format) + ": the source image has no pixels");
    }
    // A destination whose memory holds the source's pixels (this image, or an image over the
    // same buffer) gets them through a copy: writing it, or growing it, would change or free
    // the pixels being read.
    const auto begin = reinterpret_cast<uintptr_t>(GetData());
    const auto destBegin = reinterpret_cast<uintptr_t>(pDestImage->m_pData);
    const bool shared = pDestImage->m_pData != nullptr &&
                        begin < destBegin + pDestImage->m_capacity &&
                        destBegin < begin + GetDataSize();
    if (pDestImage == this || shared) {
        if (pDestImage == this && format == source) {
            return {};
        }
        Image converted;
        Error error = Convert(format, &converted);
        if (error != ErrorType::Ok) {
            return error;
        }
        return pDestImage->DeepCopy(&converted);
    }
    if (format == source) {
        return pDestImage->DeepCopy(this);
    }

    ColorProcessingAlgorithm algorithm = GetColorProcessing();
    if (algorithm == ColorProcessingAlgorithm::Default) {
        algorithm = GetDefaultColorProcessing();
    }
    detail::ConvertJob job;
    job.src = GetData();
    job.srcStride = GetStride();
    job.srcRowBytes = detail::RowBytes(source, GetCols());
    job.srcFormat = source;
    job.dstFormat = format;
    job.rows = static_cast<int>(GetRows());
    job.cols = static_cast<int>(GetCols());
    job.wide = detail::IsWideSource(source);
    job.mosaic = detail::IsBayerCapable(source) && GetBayerTileFormat() != BayerTileFormat::None;
    job.algorithm = algorithm;
    detail::TileOrigin(GetBayerTileFormat(), job.tileRx, job.tileRy);
    // Bands reach a few rows and columns beyond the image in int arithmetic.
    if (GetRows() > 0x7FFFFFFFu - 64 || GetCols() > 0x7FFFFFFFu - 64) {
        return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                           "Cannot convert an image of " + std::to_string(GetRows()) + " x " +
                               std::to_string(GetCols()) + " pixels");
    }

    const uint64_t dstRow = detail::RowBytes(format, GetCols());
    if (dstRow > 0xFFFFFFFFu) {
        return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                           "Rows of " + std::to_string(GetCols()) + " pixels of " +
                               PixelFormatName(format) + " exceed 4 GiB");
    }
    Error error = pDestImage->SetDimensions(GetRows(), GetCols(), static_cast<unsigned>(dstRow),
                                            format, BayerTileFormat::None);
    if (error != ErrorType::Ok) {
        return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                           "Cannot shape the destination for " + PixelFormatName(format), &error);
    }
    job.dst = pDestImage->GetData();
    job.dstStride = pDestImage->GetStride();
    job.dstRowBytes = static_cast<size_t>(dstRow);
    job.stream = uint64_t(GetRows()) * dstRow > detail::StreamingMinimumBytes();
    // Working rows are allocated per band; an image too wide for the memory left, or a worker
    // thread that cannot start, ends the conversion with an error instead of the process.
    try {
        detail::RunConversion(job);
    } catch (const std::bad_alloc&) {
        return ORLEX_ERROR(ErrorType::MemoryAllocationFailed,
                           "Out of memory converting " + std::to_string(GetCols()) + " x " +
                               std::to_string(GetRows()) + " pixels into " +
                               PixelFormatName(format));
    } catch (const std::system_error& e) {
        return ORLEX_ERROR(ErrorType::LowLevelFailure,
                           "Cannot start the image workers for a conversion into " +
                               PixelFormatName(format) + ": " + e.what());
    }

    (void)pDestImage->SetBlockId(GetBlockId());
    (void)pDestImage->SetColorProcessing(GetColorProcessing());
    pDestImage->SetMetadata(GetMetadata());
    pDestImage->SetTimeStamp(GetTimeStamp());
    return {};
}

}  // namespace Orlex
