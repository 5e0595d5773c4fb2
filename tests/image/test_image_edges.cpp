// Edges of the image engine, its statistics and its encoders: large blocks, packed mosaics and
// tall images whose row arithmetic leaves 32 bits.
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

}  // namespace
