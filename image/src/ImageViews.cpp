/*
 * Implements the picture types in which pixels are shown outside the native library. Bitmap refers
 * to pixel memory it does not copy and can hold an owner that keeps that memory alive.
 * BitmapSource copies the caller's rows into its own storage, and WriteableBitmap builds on it
 * with a zero-filled buffer that is written between Lock and Unlock. Arguments are checked at
 * construction, so the later pixel access relies on a known format, a sufficient stride and
 * non-negative sizes.
 */
#include <OrlexManaged/ImageViews.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace OrlexManaged {

namespace {

// Rounds a row up to whole bytes: 3 pixels of 24 bits are 72 bits, and (72 + 7) / 8 gives 9. The
// product is formed in 64 bits, because a large width times 32 would not fit an int32_t.
int64_t RowBytes(int32_t width, int32_t bits) {
    return (int64_t{width} * bits + 7) / 8;
}

// Zero passes on purpose: an image without pixels still gets a view. `who` names the class in the
// message.
void CheckSize(const char* who, int32_t width, int32_t height) {
    if (width < 0 || height < 0) {
        throw std::invalid_argument(std::string(who) + ": size " + std::to_string(width) + " x " +
                                    std::to_string(height) + " is negative");
    }
}

}  // namespace

// The 0 for other formats is the signal the Bitmap constructor uses to refuse them, so a format
// added here must also get a case in GetPixel.
int32_t BitsPerPixel(BitmapPixelFormat format) {
    switch (format) {
        case BitmapPixelFormat::Format8bppIndexed:
            return 8;
        case BitmapPixelFormat::Format24bppRgb:
            return 24;
        case BitmapPixelFormat::Format32bppRgb:
            return 32;
        default:
            return 0;
    }
}

// As above, 0 means unsupported; BitmapSource::Create and AlignedStride both refuse it.
int32_t BitsPerPixel(MediaPixelFormat format) {
    switch (format) {
        case MediaPixelFormat::Gray8:
            return 8;
        case MediaPixelFormat::Bgr24:
            return 24;
        case MediaPixelFormat::Bgr32:
            return 32;
        default:
            return 0;
    }
}

Color Color::FromArgb(int32_t red, int32_t green, int32_t blue) {
    // Checked before the narrowing casts below, where 256 would otherwise turn into 0 without
    // notice.
    for (int32_t v : {red, green, blue}) {
        if (v < 0 || v > 255) {
            throw std::invalid_argument("Color::FromArgb: component " + std::to_string(v) +
                                        " is outside 0 .. 255");
        }
    }
    // The members are in the order alpha, red, green, blue; alpha is fixed at 255, fully opaque.
    return Color{255, static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                 static_cast<uint8_t>(blue)};
}

// Without an owner nothing here keeps `scan0` alive; the caller must do so for as long as the
// pixels are read.
Bitmap::Bitmap(int32_t width, int32_t height, int32_t stride, BitmapPixelFormat format, void* scan0)
    : Bitmap(width, height, stride, format, scan0, nullptr) {}

// `owner` is never read, only held: its reference count keeps the pixel memory alive until this
// bitmap is destroyed.
Bitmap::Bitmap(int32_t width, int32_t height, int32_t stride, BitmapPixelFormat format, void* scan0,
               std::shared_ptr<const void> owner)
    : m_width(width),
      m_height(height),
      m_stride(stride),
      m_format(format),
      m_scan0(scan0),
      m_owner(std::move(owner)) {
    CheckSize("Bitmap", width, height);
    const int32_t bits = BitsPerPixel(format);
    if (bits == 0) {
        throw std::invalid_argument("Bitmap: pixel format " +
                                    std::to_string(static_cast<int32_t>(format)) +
                                    " is not supported");
    }
    // A bitmap with no pixels may have any stride and a null `scan0`; GetPixel refuses every
    // coordinate of it, so that memory is never reached. Otherwise a row holds at least one byte,
    // so this check also refuses a negative stride.
    if (width > 0 && height > 0) {
        if (stride < RowBytes(width, bits)) {
            throw std::invalid_argument("Bitmap: stride " + std::to_string(stride) +
                                        " is below the row size " +
                                        std::to_string(RowBytes(width, bits)));
        }
        if (scan0 == nullptr) {
            throw std::invalid_argument("Bitmap: no pixel memory for " + std::to_string(width) +
                                        " x " + std::to_string(height) + " pixels");
        }
    }
    // An indexed bitmap starts with 256 opaque black entries, one for each possible byte value.
    // Until Palette is called, every pixel therefore reads as black.
    if (format == BitmapPixelFormat::Format8bppIndexed) {
        m_palette = ColorPalette(256);
        for (Color& c : m_palette.Entries()) {
            c = Color{255, 0, 0, 0};
        }
    }
}

void Bitmap::Palette(const ColorPalette& palette) {
    // Only the upper limit matters for indexed pixels, since a byte cannot select an entry past
    // 255. A shorter palette is accepted, and GetPixel handles the indices it lacks.
    if (m_format == BitmapPixelFormat::Format8bppIndexed && palette.Entries().size() > 256) {
        throw std::invalid_argument("Bitmap: a palette of " +
                                    std::to_string(palette.Entries().size()) +
                                    " entries exceeds 256");
    }
    m_palette = palette;
}

Color Bitmap::GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        throw std::out_of_range("Bitmap::GetPixel: (" + std::to_string(x) + ", " +
                                std::to_string(y) + ") is outside " + std::to_string(m_width) +
                                " x " + std::to_string(m_height));
    }
    // The row offset is computed in 64 bits so that tall images with a long stride do not
    // overflow.
    const auto* row = static_cast<const uint8_t*>(m_scan0) + int64_t{y} * m_stride;
    switch (m_format) {
        case BitmapPixelFormat::Format8bppIndexed: {
            const uint8_t index = row[x];
            // An index beyond a short palette gives a default Color instead of reading past the
            // entries.
            return index < m_palette.Entries().size() ? m_palette.Entries()[index] : Color{};
        }
        case BitmapPixelFormat::Format24bppRgb:
            // Pixels lie in memory as blue, green, red, so the bytes are picked in reverse: pixel
            // x = 2 has blue at byte 6, green at 7 and red at 8.
            return Color{255, row[3 * x + 2], row[3 * x + 1], row[3 * x]};
        // Only Format32bppRgb can arrive here, as the constructor refuses other formats. The
        // fourth byte of each pixel is ignored and alpha is reported as 255.
        default:
            return Color{255, row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    }
}

// Stores the description only. Create and the WriteableBitmap constructor do the checking and fill
// m_pixels.
BitmapSource::BitmapSource(int32_t width, int32_t height, double dpiX, double dpiY,
                           MediaPixelFormat format, int32_t stride)
    : m_width(width),
      m_height(height),
      m_dpiX(dpiX),
      m_dpiY(dpiY),
      m_format(format),
      m_stride(stride) {}

std::shared_ptr<BitmapSource> BitmapSource::Create(int32_t pixelWidth, int32_t pixelHeight,
                                                   double dpiX, double dpiY,
                                                   MediaPixelFormat format,
                                                   const ColorPalette* palette, const void* buffer,
                                                   std::size_t bufferSize, int32_t stride) {
    CheckSize("BitmapSource", pixelWidth, pixelHeight);
    const int32_t bits = BitsPerPixel(format);
    // Written as !(dpi > 0) rather than dpi <= 0 so that NaN is refused too.
    if (bits == 0 || palette != nullptr || !(dpiX > 0) || !(dpiY > 0)) {
        throw std::invalid_argument(
            "BitmapSource: needs a named pixel format, no palette and positive dpi");
    }
    const int64_t rowBytes = RowBytes(pixelWidth, bits);
    // As the row size is at least 0, this also rules out a negative stride, which the unsigned
    // casts below depend on.
    if (stride < rowBytes) {
        throw std::invalid_argument("BitmapSource: stride " + std::to_string(stride) +
                                    " is below the row size " + std::to_string(rowBytes));
    }
    // The last row needs no padding behind it. For 3 x 2 pixels in Bgr24 with stride 12 the buffer
    // must hold 12 * 1 + 9 = 21 bytes, not 24. Height 0 is handled apart because height - 1 would
    // wrap around.
    const uint64_t needed =
        pixelHeight == 0 ? 0 : uint64_t(stride) * uint64_t(pixelHeight - 1) + uint64_t(rowBytes);
    if (bufferSize < needed || (needed > 0 && buffer == nullptr)) {
        throw std::invalid_argument("BitmapSource: buffer of " + std::to_string(bufferSize) +
                                    " bytes is below the " + std::to_string(needed) +
                                    " bytes of the rows");
    }
    std::shared_ptr<BitmapSource> source(
        new BitmapSource(pixelWidth, pixelHeight, dpiX, dpiY, format, stride));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Copies just the bytes known to exist; with nothing needed, a null buffer gives an empty
    // range.
    source->m_pixels.assign(bytes, bytes + needed);
    // Pads the last row with zeros to a full stride, 21 to 24 bytes in the example above, so that
    // all rows have equal length in storage.
    source->m_pixels.resize(uint64_t(stride) * uint64_t(pixelHeight));
    return source;
}

namespace {
// Runs while the base class is being initialised, before the WriteableBitmap constructor's body,
// so it has to check width and format itself.
int32_t AlignedStride(int32_t width, MediaPixelFormat format) {
    const int32_t bits = BitsPerPixel(format);
    if (width < 0 || bits == 0) {
        throw std::invalid_argument(
            "WriteableBitmap: needs a named pixel format and a size "
            "of at least 0");
    }
    // Rounds each row up to a multiple of 4 bytes: 5 Gray8 pixels are 40 bits, (40 + 31) / 32 is
    // 2, times 4 gives 8 bytes.
    const int64_t stride = (int64_t{width} * bits + 31) / 32 * 4;
    // Bgr32 reaches this limit at 536870912 pixels per row, whose stride would be 2147483648.
    if (stride > INT32_MAX) {
        throw std::invalid_argument("WriteableBitmap: " + std::to_string(width) +
                                    " pixels per row do not fit a 32-bit stride");
    }
    return static_cast<int32_t>(stride);
}
}  // namespace

WriteableBitmap::WriteableBitmap(int32_t pixelWidth, int32_t pixelHeight, double dpiX, double dpiY,
                                 MediaPixelFormat format, const ColorPalette* palette)
    : BitmapSource(pixelWidth, pixelHeight, dpiX, dpiY, format, AlignedStride(pixelWidth, format)) {
    CheckSize("WriteableBitmap", pixelWidth, pixelHeight);
    if (palette != nullptr || !(dpiX > 0) || !(dpiY > 0)) {
        throw std::invalid_argument("WriteableBitmap: needs no palette and positive dpi");
    }
    // Must follow CheckSize, because a negative height would become a huge unsigned count here.
    m_pixels.assign(uint64_t(Stride()) * uint64_t(pixelHeight), 0);
}

uint8_t* WriteableBitmap::BackBuffer() {
    if (!m_locked) {
        throw std::logic_error("WriteableBitmap: the back buffer is reached only while locked");
    }
    return m_pixels.data();
}

// The lock is a flag, not a counter or a mutex: it does not block, and one Unlock ends any number
// of Lock calls.
void WriteableBitmap::Lock() {
    m_locked = true;
}

void WriteableBitmap::Unlock() {
    if (!m_locked) {
        throw std::logic_error("WriteableBitmap: Unlock without Lock");
    }
    m_locked = false;
}

void WriteableBitmap::AddDirtyRect(const Int32Rect& rect) {
    if (!m_locked) {
        throw std::logic_error("WriteableBitmap: AddDirtyRect outside Lock");
    }
    // The sums are made in 64 bits so that a large X plus Width cannot wrap and pass. A rectangle
    // may touch the edge: in a bitmap 640 wide, X 600 with Width 40 is accepted and Width 41 is
    // not.
    if (rect.X < 0 || rect.Y < 0 || rect.Width < 0 || rect.Height < 0 ||
        int64_t{rect.X} + rect.Width > PixelWidth() ||
        int64_t{rect.Y} + rect.Height > PixelHeight()) {
        throw std::out_of_range("WriteableBitmap: dirty rectangle (" + std::to_string(rect.X) +
                                ", " + std::to_string(rect.Y) + ", " + std::to_string(rect.Width) +
                                ", " + std::to_string(rect.Height) + ") is outside the bitmap");
    }
    // Rectangles are appended as given, without merging overlaps or dropping empty ones.
    m_dirty.push_back(rect);
}

}  // namespace OrlexManaged
