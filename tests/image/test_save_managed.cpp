// ManagedImage::Save through the wrapper and the device library: option records, the format
// each overload writes, the conversion rule, and failures as OrxException.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include <Orlex/FileOptions.h>
#include <Orlex/Image.h>
#include <OrlexManaged/ImageFileOptions.h>
#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/OrxException.h>

#include "image/src/OptionRecords.h"
#include "tests/image/FileReaders.h"

using namespace OrlexManaged;
using orlex_test::TempDir;

namespace {

// Copies the record's whole object representation, padding included, so tests can check fixed
// offsets instead of named fields. Record must be trivially copyable for memcpy to be valid.
template <typename Record>
std::vector<unsigned char> Bytes(const Record& r) {
    std::vector<unsigned char> b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// Reads four bytes in the host's byte order. There is no bounds check: offset + 4 must not pass
// the end, which is why each test asserts the record size first.
uint32_t U32(const std::vector<unsigned char>& b, size_t offset) {
    uint32_t v;
    std::memcpy(&v, &b[offset], 4);
    return v;
}

// An offset at or past the end gives true, so this check means something only after the size has
// been asserted.
bool ZeroFrom(const std::vector<unsigned char>& b, size_t offset) {
    for (size_t i = offset; i < b.size(); ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

// gcount trims the result to what was really read. A short or missing file therefore gives a
// shorter or empty string, and the comparison with the expected magic fails instead of matching
// padding.
std::string Head(const std::string& path, size_t n) {
    std::ifstream f(path, std::ios::binary);
    std::string s(n, '\0');
    f.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(f.gcount()));
    return s;
}

// A small colour image with distinct values in every sample.
struct Fixture {
    // Kept as the reference for what a saved file should hold. Being declared before image, it is
    // also destroyed after it.
    std::vector<uint8_t> pixels;
    ManagedImage image;
    explicit Fixture(PixelFormat format = PixelFormat::PixelFormatBgr, uint32_t rows = 9,
                     uint32_t cols = 14)
        : image(rows, cols, format) {
        pixels.resize(image.dataSize());
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Values wrap modulo 256. The i / 13 term stops the pattern from repeating every 256
            // bytes: byte 0 is 0, but byte 256 is 1792 + 19, which wraps to 19. Swapped or shifted
            // samples thus show up in comparisons.
            pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
        }
        image.SetData(pixels.data(), static_cast<uint32_t>(pixels.size()));
    }
};

}  // namespace

// Each block checks a default-constructed option first, then one with changed settings. The
// records have one of two shapes: a flag at byte 0 with a number at byte 4 and zeros from 8 (72
// bytes), or a single leading value with zeros from 4 (68 bytes).
TEST(SaveOptions, NativeRecordsCarryTheExactBytes) {
    {
        auto b = Bytes(detail::ToNative(PngOption()));
        // ASSERT rather than EXPECT, because the reads below would run past a shorter vector.
        ASSERT_EQ(b.size(), 72u);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(U32(b, 4), 6u);
        EXPECT_TRUE(ZeroFrom(b, 8));
        PngOption o;
        o.interlaced(true);
        o.compressionLevel(9);
        b = Bytes(detail::ToNative(o));
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(U32(b, 4), 9u);
    }
    for (bool binary : {true, false}) {
        PpmOption ppm;
        PgmOption pgm;
        // The true pass leaves the setters uncalled, so it tests that binary is the default; only
        // the false pass sets anything.
        if (!binary) {
            ppm.binaryFile(false);
            pgm.binaryFile(false);
        }
        for (const auto& b : {Bytes(detail::ToNative(ppm)), Bytes(detail::ToNative(pgm))}) {
            ASSERT_EQ(b.size(), 68u);
            EXPECT_EQ(b[0], binary ? 1 : 0);
            EXPECT_TRUE(ZeroFrom(b, 4));
        }
    }
    {
        auto b = Bytes(detail::ToNative(TiffOption()));
        ASSERT_EQ(b.size(), 68u);
        EXPECT_EQ(U32(b, 0), 7u);
        EXPECT_TRUE(ZeroFrom(b, 4));
        TiffOption o;
        o.compression(TiffOption::CompressionMethod::None);
        // The record holds the enumerator's own number, so None is stored as 1 and not as 0.
        EXPECT_EQ(U32(Bytes(detail::ToNative(o)), 0), 1u);
        o.compression(static_cast<TiffOption::CompressionMethod>(0));  // passed unchanged
        EXPECT_EQ(U32(Bytes(detail::ToNative(o)), 0), 0u);
    }
    {
        auto b = Bytes(detail::ToNative(JpegOption()));
        ASSERT_EQ(b.size(), 72u);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(U32(b, 4), 75u);
        EXPECT_TRUE(ZeroFrom(b, 8));
        JpegOption o;
        o.progressive(true);
        // Conversion neither clamps nor rejects the value. The refusal comes at Save, where the
        // failure test uses the same 1000.
        o.quality(1000);
        b = Bytes(detail::ToNative(o));
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(U32(b, 4), 1000u);
    }
    {
        auto b = Bytes(detail::ToNative(Jpg2Option()));
        ASSERT_EQ(b.size(), 68u);
        // No flag precedes the number here, so it sits at offset 0 and the zero tail starts at 4.
        EXPECT_EQ(U32(b, 0), 16u);
        EXPECT_TRUE(ZeroFrom(b, 4));
    }
    {
        auto b = Bytes(detail::ToNative(BMPOption()));
        ASSERT_EQ(b.size(), 68u);
        EXPECT_EQ(b[0], 0);
        EXPECT_TRUE(ZeroFrom(b, 4));
        BMPOption o;
        o.indexedColor_8bit(true);
        EXPECT_EQ(Bytes(detail::ToNative(o))[0], 1);
    }
}

TEST(SaveManaged, EachOverloadWritesItsFormatWithItsOptions) {
    TempDir dir;
    Fixture f;
    // By extension, any case.
    const struct {
        const char* name;
        // A std::string and not a char pointer, because the JP2 signature starts with zero bytes
        // and needs an explicit length of 6.
        std::string magic;
    } byExtension[] = {
        {"a.ppm", "P6"},
        {"a.bmp", "BM"},
        {"a.jpg", "\xff\xd8\xff"},
        {"a.jp2", std::string("\0\0\0\x0cjP", 6)},
        {"a.j2k", "\xff\x4f\xff\x51"},
        {"a.tiff", "II*"},
        {"a.png", "\x89PNG"},
    };
    for (const auto& c : byExtension) {
        f.image.Save(dir / c.name);
        EXPECT_EQ(Head(dir / c.name, c.magic.size()), c.magic) << c.name;
    }
    // A grey source, so the PGM takes the samples without a colour conversion.
    Fixture grey(PixelFormat::PixelFormatMono8);
    grey.image.Save(dir / "a.PGM");
    EXPECT_EQ(Head(dir / "a.PGM", 2), "P5");
    // The given format wins over the extension.
    f.image.Save(dir / "b.png", ImageFileFormat::Bmp);
    EXPECT_EQ(Head(dir / "b.png", 2), "BM");
    f.image.Save(dir / "b.raw", ImageFileFormat::Raw);
    // Equal sizes mean the raw file has the pixel bytes and no header.
    EXPECT_EQ(orlex_test::FileSize(dir / "b.raw"), f.pixels.size());

    PgmOption pgm;
    pgm.binaryFile(false);
    grey.image.Save(dir / "c.pgm", pgm);
    EXPECT_EQ(Head(dir / "c.pgm", 2), "P2");
    PpmOption ppm;
    ppm.binaryFile(false);
    f.image.Save(dir / "c.ppm", ppm);
    EXPECT_EQ(Head(dir / "c.ppm", 2), "P3");
    PngOption png;
    png.interlaced(true);
    f.image.Save(dir / "c.png", png);
    // The PNG signature takes 8 bytes and the chunk length and type another 8, so the 13 bytes of
    // IHDR data start at 16 and the last of them is byte 28.
    EXPECT_EQ(Head(dir / "c.png", 29)[28], '\1');  // IHDR interlace method
    JpegOption jpeg;
    jpeg.progressive(true);
    f.image.Save(dir / "c.jpg", jpeg);
    EXPECT_TRUE(orlex_test::JpegIsProgressive(dir / "c.jpg"));
    TiffOption tiff;
    tiff.compression(TiffOption::CompressionMethod::PackBits);
    f.image.Save(dir / "c.tif", tiff);
    EXPECT_EQ(orlex_test::ReadTiff(dir / "c.tif").compression, COMPRESSION_PACKBITS);
    BMPOption bmp;
    bmp.indexedColor_8bit(true);
    f.image.Save(dir / "c.bmp", bmp);
    // 54 bytes of headers, a palette of 256 entries at 4 bytes, then 9 rows of 14 one-byte
    // indices, each padded to 16 because BMP rows are multiples of 4: 1222 in total.
    EXPECT_EQ(orlex_test::FileSize(dir / "c.bmp"), 54u + 1024u + 16u * 9u);
    Jpg2Option lossless;
    // The exact comparison of c.jp2 below depends on this setting giving a lossless file.
    lossless.quality(1);
    f.image.Save(dir / "c.jp2", lossless);

    // The lossless files hold the image's pixels (Bgr in memory, RGB in the files).
    std::vector<uint16_t> rgb;
    // Steps through the buffer as if rows had no padding, which matters since a row is 14 * 3 = 42
    // bytes, not a multiple of 4. The first pixel's bytes 0, 7, 14 become samples 14, 7, 0.
    for (size_t i = 0; i < f.pixels.size(); i += 3) {
        rgb.insert(rgb.end(), {f.pixels[i + 2], f.pixels[i + 1], f.pixels[i]});
    }
    EXPECT_TRUE(orlex_test::ReadPng(dir / "c.png").samples == rgb);
    EXPECT_TRUE(orlex_test::ReadTiff(dir / "c.tif").image.samples == rgb);
    EXPECT_TRUE(orlex_test::ReadJpeg2000(dir / "c.jp2", false).samples == rgb);
    EXPECT_TRUE(orlex_test::ReadWithFfmpeg(dir / "a.bmp", 9, 14, 3, 8).samples == rgb);
    EXPECT_TRUE(orlex_test::ReadWithFfmpeg(dir / "c.ppm", 9, 14, 3, 8).samples == rgb);
}

TEST(SaveManaged, FormatsTheFileCannotHoldAreConvertedByTheRule) {
    TempDir dir;
    // 16-bit grey: PNG keeps 16 bits; JPEG and BMP get the high byte.
    Fixture wide(PixelFormat::PixelFormatMono16, 6, 10);
    wide.image.Save(dir / "w.png");
    const orlex_test::Decoded png = orlex_test::ReadPng(dir / "w.png");
    EXPECT_EQ(png.bitDepth, 16u);
    EXPECT_EQ(png.channels, 1u);
    uint16_t first;
    // Takes the first sample in host order: bytes 0 and 7 make 1792 on a little-endian machine.
    // PNG stores 16-bit samples high byte first, so a missing swap in the writer would show here.
    std::memcpy(&first, wide.pixels.data(), 2);
    EXPECT_EQ(png.samples[0], first);
    wide.image.Save(dir / "w.pgm");
    // Eleven bytes reach the first three digits of the maximum value 65535, enough to tell a
    // 16-bit file from an 8-bit one, which would have 255. Width comes before height, hence 10 6
    // for 6 rows of 10.
    EXPECT_EQ(Head(dir / "w.pgm", 11), "P5\n10 6\n655");

    // Colour with an unused fourth byte: the fourth byte is dropped.
    Fixture bgru(PixelFormat::PixelFormatBgru, 5, 7);
    bgru.image.Save(dir / "u.png");
    const orlex_test::Decoded u = orlex_test::ReadPng(dir / "u.png");
    ASSERT_EQ(u.channels, 3u);
    EXPECT_EQ(u.samples[0], bgru.pixels[2]);
    // Sample 3 is the red of the second pixel. That pixel starts at byte 4, so its red is byte 6;
    // had the writer stepped by three bytes, byte 5 would appear instead.
    EXPECT_EQ(u.samples[3], bgru.pixels[6]);

    // A raw mosaic goes into a PGM as it is.
    Fixture mosaic(PixelFormat::PixelFormatRaw8, 6, 8);
    // A second image is built over the fixture's bytes because the tile format is given through
    // this constructor, and the fixture's own image has none.
    ManagedImage bayer(6, 8, 8, mosaic.pixels.data(), static_cast<uint32_t>(mosaic.pixels.size()),
                       PixelFormat::PixelFormatRaw8, BayerTileFormat::RGGB);
    bayer.Save(dir / "m.pgm");
    const orlex_test::Decoded m = orlex_test::ReadWithFfmpeg(dir / "m.pgm", 6, 8, 1, 8);
    EXPECT_TRUE(std::equal(m.samples.begin(), m.samples.end(), mosaic.pixels.begin()));
}

TEST(SaveManaged, FailuresArriveAsOrxExceptionNamingTheFile) {
    TempDir dir;
    Fixture f;
    // name is the text that must occur in the message, not always a full path. An empty name is
    // found in any string, so that call checks only the error type. Exceptions other than
    // OrxException are not caught here and fail the test.
    const auto expectFailure = [&](const std::string& name, auto&& save, ErrorType type) {
        try {
            save();
            ADD_FAILURE() << "no exception for " << name;
        } catch (const OrxException& e) {
            EXPECT_EQ(e.Type(), type) << name;
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    };
    const std::string missing = dir / "missing/a.png";
    // The request itself is valid but the directory was never created, so the type is Failed; the
    // cases below expect InvalidParameter.
    expectFailure(
        missing, [&] { f.image.Save(missing); }, ErrorType::Failed);
    const std::string unknown = dir / "a.gif";
    expectFailure(
        ".gif", [&] { f.image.Save(unknown); }, ErrorType::InvalidParameter);
    expectFailure(
        "", [&] { f.image.Save(""); }, ErrorType::InvalidParameter);
    TiffOption fax;
    // CCITT Group 4 codes only bilevel images, and this one is 8-bit colour.
    fax.compression(TiffOption::CompressionMethod::CcittFax4);
    expectFailure(
        dir / "fax.tif", [&] { f.image.Save(dir / "fax.tif", fax); }, ErrorType::InvalidParameter);
    JpegOption bad;
    bad.quality(1000);
    expectFailure(
        dir / "q.jpg", [&] { f.image.Save(dir / "q.jpg", bad); }, ErrorType::InvalidParameter);
    // The refused saves must leave nothing behind, not even a partial file. This has to run before
    // kept.png is written.
    EXPECT_TRUE(dir.Entries().empty());

    // A refused save leaves an existing file as it was.
    const std::string kept = dir / "kept.png";
    f.image.Save(kept);
    const size_t size = orlex_test::FileSize(kept);
    PngOption level;
    // Above zlib's highest level, 9. The setter takes it, and the refusal is expected inside Save.
    level.compressionLevel(12);
    expectFailure(
        kept, [&] { f.image.Save(kept, level); }, ErrorType::InvalidParameter);
    EXPECT_EQ(orlex_test::FileSize(kept), size);
    EXPECT_EQ(dir.Entries().size(), 1u);

    // Comes last because the image cannot be saved again after Dispose.
    f.image.Dispose();
    EXPECT_THROW(f.image.Save(dir / "x.png"), std::logic_error);
}

namespace {

// The samples a reader returns for a converted image: grey, or RGB from Bgr/Bgr16/Rgb16.
std::vector<uint16_t> SamplesOf(ManagedImage& image) {
    std::vector<uint16_t> out;
    const uint32_t rows = image.rows(), cols = image.cols(), stride = image.stride();
    const uint8_t* d = image.data();
    const PixelFormat f = image.pixelFormat();
    const bool wide = f == PixelFormat::PixelFormatMono16 || f == PixelFormat::PixelFormatBgr16 ||
                      f == PixelFormat::PixelFormatRgb16;
    const bool grey = f == PixelFormat::PixelFormatMono8 || f == PixelFormat::PixelFormatMono16;
    const bool bgr = f == PixelFormat::PixelFormatBgr || f == PixelFormat::PixelFormatBgr16;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            for (unsigned k = 0; k < (grey ? 1u : 3u); ++k) {
                const unsigned ch = grey ? 0 : (bgr ? 2 - k : k);
                // For Bgr16, row 0, column 1 and k = 0, ch is 2 and the offset is (3 + 2) * 2 =
                // 10, the red of the second pixel.
                const size_t at =
                    size_t(r) * stride + (size_t(c) * (grey ? 1 : 3) + ch) * (wide ? 2 : 1);
                uint16_t v = d[at];
                if (wide) {
                    std::memcpy(&v, d + at, 2);
                }
                out.push_back(v);
            }
        }
    }
    return out;
}

}  // namespace

// Takes Convert as the reference: the same image is converted in memory and saved to a file, and
// the decoded file must match the converted samples.
TEST(SaveManaged, ConversionRuleMatchesTheImageEngine) {
    TempDir dir;
    const struct {
        // The extension does double duty: it selects the format Save writes and, further down, the
        // reader that decodes the file.
        const char* name;
        PixelFormat source;
        BayerTileFormat bayer;
        PixelFormat expected;  // what the file holds, as Convert makes it
        bool lossless;
    } cases[] = {
        {"bgr.pgm", PixelFormat::PixelFormatBgr, BayerTileFormat::None,
         PixelFormat::PixelFormatMono8, true},
        {"rgb16.pgm", PixelFormat::PixelFormatRgb16, BayerTileFormat::None,
         PixelFormat::PixelFormatMono16, true},
        {"bayer.png", PixelFormat::PixelFormatRaw8, BayerTileFormat::RGGB,
         PixelFormat::PixelFormatBgr, true},
        {"bayer16.tif", PixelFormat::PixelFormatRaw16, BayerTileFormat::GBRG,
         PixelFormat::PixelFormatBgr16, true},
        {"mono12.png", PixelFormat::PixelFormatMono12, BayerTileFormat::None,
         PixelFormat::PixelFormatMono16, true},
        {"signed.png", PixelFormat::PixelFormatSignedMono16, BayerTileFormat::None,
         PixelFormat::PixelFormatMono16, true},
        {"yuv422.ppm", PixelFormat::PixelFormat422Yuv8, BayerTileFormat::None,
         PixelFormat::PixelFormatBgr, true},
        {"yuv411.bmp", PixelFormat::PixelFormat411Yuv8, BayerTileFormat::None,
         PixelFormat::PixelFormatBgr, true},
        {"bgr16.bmp", PixelFormat::PixelFormatBgr16, BayerTileFormat::None,
         PixelFormat::PixelFormatBgr, true},
        {"mono16.jpg", PixelFormat::PixelFormatMono16, BayerTileFormat::None,
         PixelFormat::PixelFormatMono8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sizes are even, as 2x2 mosaic tiles need, and 16 columns divide by 4, the number of
        // pixels sharing chroma in 4:1:1.
        const uint32_t rows = 12, cols = 16;
        Fixture f(c.source, rows, cols);
        // Rebuilt from the fixture's bytes so the tile format can be set. The stride comes from
        // the fixture's image, which saves working out row sizes for each source format here.
        ManagedImage image(rows, cols, f.image.stride(), f.pixels.data(),
                           static_cast<uint32_t>(f.pixels.size()), c.source, c.bayer);
        ManagedImage converted;
        image.Convert(c.expected, converted);
        const std::vector<uint16_t> expected = SamplesOf(converted);
        const std::string path = dir / c.name;
        image.Save(path);
        // Works because every name in the table ends in a three-letter extension.
        const std::string ext = path.substr(path.size() - 3);
        const bool grey = c.expected == PixelFormat::PixelFormatMono8 ||
                          c.expected == PixelFormat::PixelFormatMono16;
        // Only the ffmpeg branch uses this; the other readers are not told a depth.
        const unsigned depth = (c.expected == PixelFormat::PixelFormatMono16 ||
                                c.expected == PixelFormat::PixelFormatBgr16)
                                   ? 16
                                   : 8;
        orlex_test::Decoded d;
        if (ext == "png") {
            d = orlex_test::ReadPng(path);
        } else if (ext == "tif") {
            d = orlex_test::ReadTiff(path).image;
        } else if (ext == "jpg") {
            d = orlex_test::ReadJpeg(path);
        } else {
            d = orlex_test::ReadWithFfmpeg(path, rows, cols, grey ? 1 : 3, depth);
        }
        EXPECT_EQ(d.channels, grey ? 1u : 3u);
        if (c.lossless) {
            EXPECT_TRUE(d.samples == expected);
        } else {
            // JPEG does not return exact samples, so closeness to the 8-bit conversion is measured
            // in decibels instead.
            EXPECT_GT(orlex_test::Psnr(d.samples, expected), 25.0);
        }
    }
}

// The native API reports refusals through its returned Error, where the wrapper throws.
TEST(SaveNative, MissingNamesAndOptionsAreRefused) {
    Orlex::Image image(4, 4, Orlex::PixelFormat::PixelFormatMono8);
    EXPECT_EQ(image.Save(nullptr), Orlex::ErrorType::InvalidParameter);
    EXPECT_EQ(image.Save(""), Orlex::ErrorType::InvalidParameter);
    // The cast selects the PNG overload; a bare nullptr would not say which option type is meant.
    EXPECT_EQ(image.Save("/tmp/x.png", static_cast<const Orlex::PNGOption*>(nullptr)),
              Orlex::ErrorType::InvalidParameter);
    // The path has a usable extension, yet an unknown format value is still refused: Save does not
    // fall back to the name.
    EXPECT_EQ(image.Save("/tmp/x.png", static_cast<Orlex::ImageFileFormat>(99)),
              Orlex::ErrorType::InvalidParameter);
    // A default-constructed image has nothing to write, and the refusal must come before a file is
    // created.
    Orlex::Image empty;
    const Orlex::Error e = empty.Save("/tmp/orlex-empty.png");
    EXPECT_EQ(e, Orlex::ErrorType::InvalidParameter);
    EXPECT_FALSE(orlex_test::Exists("/tmp/orlex-empty.png"));
}
