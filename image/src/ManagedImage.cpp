/*
 * Wraps one native image and keeps up to three presentation views of it. Operations reach the
 * native image through Native, which throws once it has been released, and translate enumerations
 * in both directions; most status results go through Check. Calls that change the pixels then
 * rebuild a view: constructors, SetDimensions, SetData and Convert rebuild the shared bitmap,
 * while the two ConvertTo functions rebuild only their own copy in the destination. The access
 * functions in detail give other sources the native image and make copies for callbacks.
 */
#include <OrlexManaged/ManagedImage.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <Orlex/Image.h>

#include "core/src/Check.h"
#include "image/src/ImageAccess.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::Check;

namespace {

// The one mapping from pixel formats to the view formats.
BitmapPixelFormat BitmapFormatOf(Orlex::PixelFormat format) {
    // Undefined stands for "no view" and makes UpdateBitmap drop the old one. Bgru uses the 32-bit
    // format whose fourth byte Bitmap ignores.
    switch (format) {
        case Orlex::PixelFormat::PixelFormatMono8:
        case Orlex::PixelFormat::PixelFormatRaw8:
            return BitmapPixelFormat::Format8bppIndexed;
        case Orlex::PixelFormat::PixelFormatBgr:
            return BitmapPixelFormat::Format24bppRgb;
        case Orlex::PixelFormat::PixelFormatBgru:
            return BitmapPixelFormat::Format32bppRgb;
        default:
            return BitmapPixelFormat::Undefined;
    }
}

// The counterpart for the two copied views, with Default standing for "no view". Its cases must
// match those of BitmapFormatOf, or an image would have some views and lack others.
MediaPixelFormat MediaFormatOf(Orlex::PixelFormat format) {
    switch (format) {
        case Orlex::PixelFormat::PixelFormatMono8:
        case Orlex::PixelFormat::PixelFormatRaw8:
            return MediaPixelFormat::Gray8;
        case Orlex::PixelFormat::PixelFormatBgr:
            return MediaPixelFormat::Bgr24;
        case Orlex::PixelFormat::PixelFormatBgru:
            return MediaPixelFormat::Bgr32;
        default:
            return MediaPixelFormat::Default;
    }
}

// Both copied views refuse a resolution that is not positive, so one has to be given although the
// image supplies none.
constexpr double kViewDpi = 96.0;

}  // namespace

namespace detail {

Orlex::Image* ImageAccess::Native(ManagedImage& image) {
    // The name appears in the exception text, so appending a disposed image to a recorder reports
    // "ManagedImage::GetNativeImage".
    return &image.Native("GetNativeImage");
}

const Orlex::Image* ImageAccess::Native(const ManagedImage& image) {
    return &image.Native("GetNativeImage");
}

std::shared_ptr<ManagedImage> ImageAccess::Copy(const Orlex::Image& image) {
    // The constructor is private and reachable here through friendship; std::make_shared could not
    // call it.
    return std::shared_ptr<ManagedImage>(new ManagedImage(image));
}

std::shared_ptr<ManagedImage> ImageAccess::CallbackCopy(const Orlex::Image& image,
                                                        Orlex::ImageCopyPool& pool) {
    return std::shared_ptr<ManagedImage>(new ManagedImage(image, pool));
}

// The callback may have kept its shared_ptr. That object stays valid but empty, and the flag makes
// later operations explain that the image had to be copied inside the callback.
void ImageAccess::ReleaseAfterCallback(ManagedImage& image) {
    image.Dispose();
    image.m_handedToCallback = true;
}

Orlex::Image* GetNativeImage(ManagedImage& image) {
    return ImageAccess::Native(image);
}

const Orlex::Image* GetNativeImage(const ManagedImage& image) {
    return ImageAccess::Native(image);
}

std::shared_ptr<ManagedImage> MakeImageCopy(const Orlex::Image& image) {
    return ImageAccess::Copy(image);
}

}  // namespace detail

ManagedImage::ManagedImage() : m_pImage(std::make_unique<Orlex::Image>()) {
    UpdateBitmap();
}

// A disposed source throws from Native before anything is copied. Only bitmap() is created for the
// new image; the source's bitmapsource() and writeableBitmap() are not carried over.
ManagedImage::ManagedImage(const ManagedImage& image) : m_pImage(std::make_unique<Orlex::Image>()) {
    (void)m_pImage->DeepCopy(&image.Native("ManagedImage(ManagedImage)"));
    UpdateBitmap();
}

ManagedImage::ManagedImage(const Orlex::Image& image) : m_pImage(std::make_unique<Orlex::Image>()) {
    (void)m_pImage->DeepCopy(&image);
    UpdateBitmap();
}

ManagedImage::ManagedImage(const Orlex::Image& image, Orlex::ImageCopyPool& pool)
    : m_pImage(std::make_unique<Orlex::Image>()) {
    (void)pool.Copy(image, *m_pImage);
    // Made after the copy so that the view refers to the storage the pool supplied, and keeps that
    // storage referenced.
    UpdateBitmap();
}

// The native constructor records its error instead of throwing it. This has to run before
// UpdateBitmap, so that no view is made of an image that failed; the exception leaves the
// constructor and m_pImage is freed on the way out.
void ManagedImage::CheckConstructed() {
    Check(m_pImage->GetConstructionError());
}

// The overloads without a Bayer format delegate with None, so checking and view creation stay in
// one place for each argument set.
ManagedImage::ManagedImage(uint32_t rows, uint32_t cols, PixelFormat format)
    : ManagedImage(rows, cols, format, BayerTileFormat::None) {}

ManagedImage::ManagedImage(uint32_t rows, uint32_t cols, PixelFormat format,
                           BayerTileFormat bayerFormat)
    : m_pImage(std::make_unique<Orlex::Image>(rows, cols, Translate::translate(format),
                                              Translate::translate(bayerFormat))) {
    CheckConstructed();
    UpdateBitmap();
}

ManagedImage::ManagedImage(uint8_t* pData, uint32_t dataSize)
    : m_pImage(std::make_unique<Orlex::Image>(pData, dataSize)) {
    CheckConstructed();
    UpdateBitmap();
}

ManagedImage::ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData,
                           uint32_t dataSize, PixelFormat format)
    : ManagedImage(rows, cols, stride, pData, dataSize, format, BayerTileFormat::None) {}

ManagedImage::ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData,
                           uint32_t dataSize, PixelFormat format, BayerTileFormat bayerFormat)
    : m_pImage(std::make_unique<Orlex::Image>(rows, cols, stride, pData, dataSize,
                                              Translate::translate(format),
                                              Translate::translate(bayerFormat))) {
    CheckConstructed();
    UpdateBitmap();
}

ManagedImage::ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData,
                           uint32_t dataSize, uint32_t receivedActualSize, PixelFormat format)
    : ManagedImage(rows, cols, stride, pData, dataSize, receivedActualSize, format,
                   BayerTileFormat::None) {}

ManagedImage::ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData,
                           uint32_t dataSize, uint32_t receivedActualSize, PixelFormat format,
                           BayerTileFormat bayerFormat)
    : m_pImage(std::make_unique<Orlex::Image>(rows, cols, stride, pData, dataSize,
                                              receivedActualSize, Translate::translate(format),
                                              Translate::translate(bayerFormat))) {
    CheckConstructed();
    UpdateBitmap();
}

// Needs the complete Orlex::Image, which the header only declares.
ManagedImage::~ManagedImage() = default;

// Leaves m_handedToCallback alone, so an image released after a callback keeps its specific
// message even if Dispose is called again.
void ManagedImage::Dispose() {
    m_pImage.reset();
}

namespace {

// Shared by the const and non-const Native. Being [[noreturn]], it tells the compiler that neither
// goes on to dereference the null pointer.
[[noreturn]] void ThrowReleased(const char* operation, bool handedToCallback) {
    if (handedToCallback) {
        throw std::logic_error(std::string("ManagedImage::") + operation +
                               ": the image handed to an image callback is released when the "
                               "callback returns; to keep it, copy it inside the callback "
                               "(ManagedImage copy(*image))");
    }
    throw std::logic_error(std::string("ManagedImage::") + operation +
                           ": the image has been disposed");
}

}  // namespace

// The single gate to the native image for public operations; `operation` is used only to name the
// call in the exception. The Update functions bypass it and need a live image.
Orlex::Image& ManagedImage::Native(const char* operation) {
    if (!m_pImage) {
        ThrowReleased(operation, m_handedToCallback);
    }
    return *m_pImage;
}

const Orlex::Image& ManagedImage::Native(const char* operation) const {
    if (!m_pImage) {
        ThrowReleased(operation, m_handedToCallback);
    }
    return *m_pImage;
}

ColorProcessingAlgorithm ManagedImage::defaultColorProcessingAlgorithm() {
    return Translate::translate(Orlex::Image::GetDefaultColorProcessing());
}

void ManagedImage::defaultColorProcessingAlgorithm(ColorProcessingAlgorithm algorithm) {
    Check(Orlex::Image::SetDefaultColorProcessing(Translate::translate(algorithm)));
}

PixelFormat ManagedImage::defaultOutputPixelFormat() {
    return Translate::translate(Orlex::Image::GetDefaultOutputFormat());
}

// The overload of Convert without a format, and both ConvertTo functions, leave the choice of
// format to this default.
void ManagedImage::defaultOutputPixelFormat(PixelFormat format) {
    Check(Orlex::Image::SetDefaultOutputFormat(Translate::translate(format)));
}

uint32_t ManagedImage::DetermineBitsPerPixel(PixelFormat format) {
    return Orlex::Image::DetermineBitsPerPixel(Translate::translate(format));
}

PixelFormat ManagedImage::pixelFormat() const {
    return Translate::translate(Native("pixelFormat").GetPixelFormat());
}

BayerTileFormat ManagedImage::bayerTileFormat() const {
    return Translate::translate(Native("bayerTileFormat").GetBayerTileFormat());
}

ColorProcessingAlgorithm ManagedImage::colorProcessingAlgorithm() const {
    return Translate::translate(Native("colorProcessingAlgorithm").GetColorProcessing());
}

void ManagedImage::colorProcessingAlgorithm(ColorProcessingAlgorithm algorithm) {
    Check(Native("colorProcessingAlgorithm").SetColorProcessing(Translate::translate(algorithm)));
}

uint32_t ManagedImage::blockId() const {
    return Native("blockId").GetBlockId();
}

void ManagedImage::blockId(uint32_t blockId) {
    (void)Native("blockId").SetBlockId(blockId);
}

uint32_t ManagedImage::cols() const {
    return Native("cols").GetCols();
}
uint32_t ManagedImage::rows() const {
    return Native("rows").GetRows();
}
uint32_t ManagedImage::stride() const {
    return Native("stride").GetStride();
}
uint32_t ManagedImage::bitsPerPixel() const {
    return Native("bitsPerPixel").GetBitsPerPixel();
}
uint8_t* ManagedImage::data() {
    return Native("data").GetData();
}
uint32_t ManagedImage::dataSize() const {
    return Native("dataSize").GetDataSize();
}

uint32_t ManagedImage::receivedDataSize() const {
    return Native("receivedDataSize").GetReceivedDataSize();
}

void ManagedImage::SetDimensions(uint32_t rows, uint32_t cols, uint32_t stride,
                                 PixelFormat pixelFormat, BayerTileFormat bayerFormat) {
    Check(Native("SetDimensions")
              .SetDimensions(rows, cols, stride, Translate::translate(pixelFormat),
                             Translate::translate(bayerFormat)));
    // Reached only if the native call succeeded; after a failure Check has thrown and bitmap() is
    // still the previous view.
    UpdateBitmap();
}

void ManagedImage::GetDimensions(uint32_t& rows, uint32_t& cols, uint32_t& stride,
                                 PixelFormat& pixelFormat, BayerTileFormat& bayerFormat) const {
    // The native call writes its own enumeration types, so these locals receive them and are
    // translated before they reach the caller.
    Orlex::PixelFormat format{};
    Orlex::BayerTileFormat bayer{};
    Native("GetDimensions").GetDimensions(&rows, &cols, &stride, &format, &bayer);
    pixelFormat = Translate::translate(format);
    bayerFormat = Translate::translate(bayer);
}

void ManagedImage::SetData(const uint8_t* pData, uint32_t dataSize) {
    Check(Native("SetData").SetData(pData, dataSize));
    // SetData may have moved the pixels to other storage, which the previous view would not
    // follow.
    UpdateBitmap();
}

void ManagedImage::Convert(PixelFormat format, ManagedImage& destImage) {
    // The destination is resolved first, so with both images disposed it is the destination that
    // is reported. Neither image is changed before both are known to be alive.
    Orlex::Image& dest = destImage.Native("Convert");
    Check(Native("Convert").Convert(Translate::translate(format), &dest));
    // The destination received the pixels, so its view is rebuilt; this image's own views stay as
    // they are.
    destImage.UpdateBitmap();
}

void ManagedImage::Convert(ManagedImage& destImage) {
    Orlex::Image& dest = destImage.Native("Convert");
    Check(Native("Convert").Convert(&dest));
    destImage.UpdateBitmap();
}

// The format comes from the default output format. If that is one without a view, the conversion
// still takes place but destImage.bitmapsource() becomes null. The destination's bitmap() is not
// rebuilt here.
void ManagedImage::ConvertToBitmapSource(ManagedImage& destImage) {
    Orlex::Image& dest = destImage.Native("ConvertToBitmapSource");
    Check(Native("ConvertToBitmapSource").Convert(&dest));
    destImage.UpdateBitmapSource();
}

void ManagedImage::ConvertToWriteAbleBitmap(ManagedImage& destImage) {
    Orlex::Image& dest = destImage.Native("ConvertToWriteAbleBitmap");
    Check(Native("ConvertToWriteAbleBitmap").Convert(&dest));
    destImage.UpdateWriteAbleBitmap();
}

void ManagedImage::ReleaseBuffer() {
    // The view is not rebuilt: bitmap() goes on holding the old storage and showing its pixels.
    Check(Native("ReleaseBuffer").ReleaseBuffer());
}

void* ManagedImage::GetRawNativeImagePointer() {
    // The pointer loses its type here; a caller must cast it back to exactly Orlex::Image*.
    return &Native("GetRawNativeImagePointer");
}

namespace {

// The palette of 8-bit views: gray levels 0 to 255, made once (a view is made for every image).
const ColorPalette& GrayPalette() {
    // Initialisation of a local static is thread-safe, so images may be created on several threads
    // at once. Entry i has all three components equal to i, so a pixel byte of 128 reads as (128,
    // 128, 128).
    static const ColorPalette palette = [] {
        ColorPalette p(256);
        for (int i = 0; i < 256; ++i) {
            p.Entries()[i] = Color::FromArgb(i, i, i);
        }
        return p;
    }();
    return palette;
}

}  // namespace

// Makes a new Bitmap each time instead of changing the current one, so callers holding an earlier
// view keep the pixels it was made over. Requires m_pImage to be set.
void ManagedImage::UpdateBitmap() {
    Orlex::Image& image = *m_pImage;
    const BitmapPixelFormat format = BitmapFormatOf(image.GetPixelFormat());
    if (format == BitmapPixelFormat::Undefined) {
        m_bitmap.reset();
        return;
    }
    // The view shares the pixel storage, so it stays readable after the image lets go of it.
    std::shared_ptr<unsigned char> storage = image.GetDataStorage();
    // Taken while `storage` still holds the pixels, since the move below hands ownership to the
    // bitmap. An image without pixels may give null here, which Bitmap accepts for an empty size.
    unsigned char* pixels = storage.get();
    auto bitmap = std::make_shared<Bitmap>(
        static_cast<int32_t>(image.GetCols()), static_cast<int32_t>(image.GetRows()),
        static_cast<int32_t>(image.GetStride()), format, pixels, std::move(storage));
    // Replaces the all-black palette an indexed Bitmap starts with; without this every grey image
    // would appear black.
    if (format == BitmapPixelFormat::Format8bppIndexed) {
        bitmap->Palette(GrayPalette());
    }
    // Assigned last, so if building the view throws, the previous one remains.
    m_bitmap = std::move(bitmap);
}

void ManagedImage::UpdateBitmapSource() {
    const Orlex::Image& image = *m_pImage;
    const MediaPixelFormat format = MediaFormatOf(image.GetPixelFormat());
    if (format == MediaPixelFormat::Default) {
        m_bitmapsource.reset();
        return;
    }
    // Widened before multiplying: a stride of 65536 with 65536 rows would wrap to 0 in 32 bits.
    // The full last row counted here is at least what Create asks for.
    const std::size_t bufferSize = std::size_t{image.GetStride()} * image.GetRows();
    // Create copies the rows, so later changes to the image do not show in this view. It throws
    // std::invalid_argument if the image has a size but no pixel memory.
    m_bitmapsource = BitmapSource::Create(static_cast<int32_t>(image.GetCols()),
                                          static_cast<int32_t>(image.GetRows()), kViewDpi, kViewDpi,
                                          format, nullptr, image.GetData(), bufferSize,
                                          static_cast<int32_t>(image.GetStride()));
}

void ManagedImage::UpdateWriteAbleBitmap() {
    const Orlex::Image& image = *m_pImage;
    const MediaPixelFormat format = MediaFormatOf(image.GetPixelFormat());
    if (format == MediaPixelFormat::Default) {
        m_writeablebitmap.reset();
        return;
    }
    const auto cols = static_cast<int32_t>(image.GetCols());
    const auto rows = static_cast<int32_t>(image.GetRows());
    auto bitmap =
        std::make_shared<WriteableBitmap>(cols, rows, kViewDpi, kViewDpi, format, nullptr);
    // The two strides can differ, because the new bitmap rounds its rows up to 4 bytes: a Mono8
    // image 5 pixels wide may have stride 5 against 8 here.
    const std::size_t backStride = static_cast<std::size_t>(bitmap->BackBufferStride());
    const std::size_t stride = image.GetStride();
    // BackBuffer and AddDirtyRect both throw outside a lock, so it spans the whole copy.
    bitmap->Lock();
    uint8_t* back = bitmap->BackBuffer();
    const unsigned char* pixels = image.GetData();
    // With no rows or no pixel memory the bitmap keeps the zeros it was created with.
    if (rows > 0 && pixels != nullptr) {
        if (stride == backStride) {
            std::memcpy(back, pixels, stride * static_cast<std::size_t>(rows));
        } else {
            // The shorter stride bounds each row's copy, so neither buffer is overrun. With image
            // stride 5 and back stride 8, 5 bytes are copied and 3 stay zero; with image stride 16
            // the copy is 8 bytes, and row 2 goes from offset 32 to offset 16.
            const std::size_t bytes = std::min(stride, backStride);
            for (int32_t r = 0; r < rows; ++r) {
                std::memcpy(back + r * backStride, pixels + r * stride, bytes);
            }
        }
    }
    // Marks the whole picture as changed. The rectangle equals the bitmap's size and so passes the
    // bounds check, even when it is empty.
    bitmap->AddDirtyRect(Int32Rect{0, 0, cols, rows});
    bitmap->Unlock();
    // Published only once filled and unlocked, so a caller of writeableBitmap() gets a finished
    // copy.
    m_writeablebitmap = std::move(bitmap);
}

}  // namespace OrlexManaged
