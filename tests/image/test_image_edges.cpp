// Edges of the image engine, its statistics and its encoders: large blocks, packed mosaics, tall
// images whose row arithmetic leaves 32 bits, and destinations that share the source's memory.
#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Orlex/FileOptions.h>
#include <Orlex/Image.h>
#include <Orlex/ImageStatistics.h>

#include "native/image/src/StatisticsKernel.h"
#include "native/image/src/convert/Kernels.h"
#include "tests/image/FileReaders.h"

using Orlex::BayerTileFormat;
using Orlex::ErrorType;
using Orlex::Image;
using Orlex::PixelFormat;
using orlex_test::TempDir;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file's header is buffered; pixels of half a megabyte or more are written straight through.
// They must still follow the header.
TEST(ImageEdges, LargeBlocksFollowWhatWasBufferedBeforeThem) {
    TempDir dir;
    Image image(768, 1024, PixelFormat::PixelFormatMono8);
    for (unsigned int i = 0; i < image.GetDataSize(); ++i) {
        image.GetData()[i] = static_cast<unsigned char>(i * 7 + i / 1024);
    }
    ASSERT_EQ(image.Save((dir / "a.pgm").c_str()), ErrorType::Ok);
    const std::string header = "P5\n1024 768\n255\n";
    const std::string file = ReadFile(dir / "a.pgm");
    ASSERT_EQ(file.size(), header.size() + image.GetDataSize());
    EXPECT_EQ(file.substr(0, header.size()), header);
    EXPECT_EQ(std::memcmp(file.data() + header.size(), image.GetData(), image.GetDataSize()), 0);
}

// A grey file holds a mosaic's raw sensor values; packed 12-bit mosaics are unpacked, not
// demosaiced.
TEST(ImageEdges, PackedMosaicGoesIntoAGreyFileAsItsRawValues) {
    TempDir dir;
    for (const unsigned int cols : {6u, 5u}) {
        SCOPED_TRACE(cols);
        const unsigned int rows = 4;
        Image image(rows, cols, PixelFormat::PixelFormatRaw12, BayerTileFormat::RGGB);
        for (unsigned int i = 0; i < image.GetDataSize(); ++i) {
            image.GetData()[i] = static_cast<unsigned char>(i * 37 + 11);
        }
        const std::string name = dir / "m.pgm";
        ASSERT_EQ(image.Save(name.c_str()), ErrorType::Ok);
        const std::string header =
            "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n65535\n";
        const std::string file = ReadFile(name);
        ASSERT_EQ(file.size(), header.size() + size_t{rows} * cols * 2);
        ASSERT_EQ(file.substr(0, header.size()), header);
        for (unsigned int r = 0; r < rows; ++r) {
            const unsigned char* row = image.GetData() + size_t{r} * image.GetStride();
            for (unsigned int c = 0; c < cols; ++c) {
                const unsigned char* g = row + c / 2 * 3;
                const unsigned v =
                    c % 2 == 0 ? (g[0] << 4) | (g[1] & 15) : (g[2] << 4) | (g[1] >> 4);
                const size_t at = header.size() + (size_t{r} * cols + c) * 2;
                const unsigned saved = static_cast<unsigned char>(file[at]) << 8 |
                                       static_cast<unsigned char>(file[at + 1]);
                EXPECT_EQ(saved, (v << 4) | (v >> 8)) << "row " << r << " column " << c;
            }
        }
    }
}

// The rows of each part of a tall image need 64-bit arithmetic once rows x parts exceeds 32 bits
// (2^28 rows on 16 threads; here 17 M rows in 256 parts). Every row is counted once. The pixels
// are untouched anonymous memory (zero pages, no real memory).
TEST(ImageEdges, StatisticsOfAVeryTallImageCountEveryRow) {
    const unsigned int rows = 17000000;
    void* pixels =
        ::mmap(nullptr, rows, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pixels, MAP_FAILED);
    Orlex::detail::PixelBuffer buffer;
    buffer.pData = static_cast<const unsigned char*>(pixels);
    buffer.dataSize = rows;
    buffer.rows = rows;
    buffer.cols = 1;
    buffer.stride = 1;
    Orlex::ImageStatistics stats;
    stats.EnableGreyOnly();
    const Orlex::Error result = Orlex::detail::ComputeStatistics(buffer, &stats, 256);
    ::munmap(pixels, rows);
    ASSERT_EQ(result, ErrorType::Ok);
    const int* histogram = nullptr;
    ASSERT_EQ(stats.GetHistogram(Orlex::StatisticsChannel::Grey, &histogram), ErrorType::Ok);
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram[0], static_cast<int>(rows));
}

// The rows above and below a mosaic are reflected back into it; for more than 2^30 rows the
// reflection's period leaves int. The first band of such an image reads rows 0 .. 33 only.
TEST(ImageEdges, AMosaicOfMoreThan2To30RowsReflectsItsBorderRows) {
    const unsigned int rows = (1u << 30) + 2;
    const int cols = 2;
    const size_t bytes = size_t{rows} * cols;
    void* pixels =
        ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pixels, MAP_FAILED);
    std::vector<unsigned char> band(32 * cols * 3, 0xAB);
    Orlex::detail::ConvertJob job;
    job.src = static_cast<const uint8_t*>(pixels);
    job.srcStride = cols;
    job.srcRowBytes = cols;
    job.srcFormat = PixelFormat::PixelFormatRaw8;
    job.dst = band.data();
    job.dstStride = cols * 3;
    job.dstFormat = PixelFormat::PixelFormatBgr;
    job.rows = static_cast<int>(rows);
    job.cols = cols;
    job.mosaic = true;
    job.algorithm = Orlex::ColorProcessingAlgorithm::HQLinear;
    Orlex::detail::ConvertRows(job, 0, 32);
    ::munmap(pixels, bytes);
    EXPECT_EQ(band, std::vector<unsigned char>(band.size(), 0));
}

// Conversions and copies whose destination's memory holds the source's pixels: an image over an
// owned image's memory converted back into it (which grows it), two images over one caller's
// buffer, and a copy from an image over part of the destination's memory.
TEST(ImageEdges, ADestinationSharingTheSourcesMemoryGetsTheRightPixels) {
    const unsigned int rows = 10, cols = 16;
    auto fill = [](Image& image) {
        for (unsigned int i = 0; i < image.GetDataSize(); ++i) {
            image.GetData()[i] = static_cast<unsigned char>(i * 13 + 5);
        }
    };
    auto bytes = [](const Image& image) {
        return std::vector<unsigned char>(image.GetData(), image.GetData() + image.GetDataSize());
    };

    // A Mono8 image read as a mosaic and demosaiced back into itself.
    Image owned(rows, cols, PixelFormat::PixelFormatMono8);
    fill(owned);
    Image expected;
    {
        Image mosaic(rows, cols, cols, owned.GetData(), owned.GetDataSize(),
                     PixelFormat::PixelFormatRaw8, BayerTileFormat::RGGB);
        const Image separate(mosaic);
        ASSERT_EQ(separate.Convert(PixelFormat::PixelFormatBgr, &expected), ErrorType::Ok);
        ASSERT_EQ(mosaic.Convert(PixelFormat::PixelFormatBgr, &owned), ErrorType::Ok);
    }
    EXPECT_EQ(owned.GetPixelFormat(), PixelFormat::PixelFormatBgr);
    EXPECT_EQ(bytes(owned), bytes(expected));

    // Mono8 into Bgr within one caller's buffer.
    std::vector<unsigned char> buffer(size_t{rows} * cols * 3);
    Image grey(rows, cols, cols, buffer.data(), rows * cols, PixelFormat::PixelFormatMono8);
    fill(grey);
    ASSERT_EQ(Image(grey).Convert(PixelFormat::PixelFormatBgr, &expected), ErrorType::Ok);
    Image colour(buffer.data(), static_cast<unsigned int>(buffer.size()));
    ASSERT_EQ(grey.Convert(PixelFormat::PixelFormatBgr, &colour), ErrorType::Ok);
    EXPECT_EQ(bytes(colour), bytes(expected));

    // A copy of the lower rows of an image into the image.
    Image whole(rows, cols, PixelFormat::PixelFormatMono8);
    fill(whole);
    Image lower(rows - 2, cols, cols, whole.GetData() + 2 * cols, (rows - 2) * cols,
                PixelFormat::PixelFormatMono8);
    const std::vector<unsigned char> lowerBytes = bytes(lower);
    ASSERT_EQ(whole.DeepCopy(&lower), ErrorType::Ok);
    EXPECT_EQ(bytes(whole), lowerBytes);
}

}  // namespace
