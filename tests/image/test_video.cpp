// Video recording through the wrapper and the device library, read back with ffprobe/ffmpeg.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>

#include <Orlex/AVIRecorder.h>
#include <Orlex/Image.h>
#include <OrlexManaged/ManagedAVIRecorder.h>
#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/OrxException.h>

#include "image/src/OptionRecords.h"
#include "tests/image/FileReaders.h"

using namespace OrlexManaged;
using orlex_test::TempDir;

namespace {

// The defaults mark what ffprobe did not report: the strings stay empty and frames stays -1, so an
// unreadable file fails every comparison instead of passing for a file with zero frames.
struct Probe {
    std::string codec, pixFmt, rate;
    int frames = -1;
};

// Asks ffprobe for the first video stream and parses its key=value lines. With -count_frames the
// file is really decoded, so nb_read_frames counts the frames that can be read and not what the
// header claims. The path goes between single quotes, so it must not contain one.
Probe ProbeVideo(const std::string& path) {
    int status = 0;
    const std::string out = orlex_test::Run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,pix_fmt,r_frame_rate,nb_read_frames -of default=nw=1 '" +
            path + "' 2>&1",
        &status);
    Probe p;
    size_t pos = 0;
    while (pos < out.size()) {
        // With "codec_name=h264\n", end is 15 and the next line starts at 16. Without a final
        // newline, end is npos: substr then takes the rest and pos moves to out.size(), which ends
        // the loop.
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        const auto eq = line.find('=');
        // Error messages share the output because of 2>&1; those without an equals sign are passed
        // over here.
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name")
            p.codec = value;
        if (key == "pix_fmt")
            p.pixFmt = value;
        if (key == "r_frame_rate")
            p.rate = value;
        // atoi turns text that is not a number into 0, so 0 means an unusable count while -1 means
        // that no such line came.
        if (key == "nb_read_frames")
            p.frames = std::atoi(value.c_str());
    }
    return p;
}

// Frame `n` of a moving scene, in Bgr or Mono8.
void Paint(ManagedImage& image, unsigned int n) {
    const uint32_t rows = image.rows(), cols = image.cols(), stride = image.stride();
    // Every format other than Mono8 is painted as three bytes a pixel.
    const unsigned int channels = image.pixelFormat() == PixelFormat::PixelFormatMono8 ? 1 : 3;
    uint8_t* p = image.data();
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            for (unsigned int k = 0; k < channels; ++k) {
                // For the 48 x 62 image the largest value is at r=47, c=61, k=2 in frame 11: 147 +
                // 48 + 11 + 40 = 246. Nothing wraps past 255, so the picture stays a smooth
                // gradient that lossy codecs keep well. Each frame is one step brighter than the
                // one before, and going through the stride leaves row padding alone.
                p[r * stride + c * channels + k] =
                    static_cast<uint8_t>(c * 150 / cols + r * 50 / rows + n + k * 20);
            }
        }
    }
}

// Decoded frames of a video as raw bytes in `pixFmt`.
std::string Decode(const std::string& path, const char* pixFmt) {
    // The frames come out back to back without row padding. Standard error is dropped so that only
    // pixel bytes are returned; a failed decode shows up as a wrong size, which callers check
    // first.
    return orlex_test::Run("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt " +
                           pixFmt + " - 2>/dev/null");
}

// Widens both sides to the 16-bit samples that the shared Psnr takes. `b` must hold `n` bytes; `a`
// may be shorter and is then used only up to its end.
double Psnr(const std::string& a, const uint8_t* b, size_t n) {
    std::vector<uint16_t> x(a.begin(),
                            a.begin() + static_cast<std::ptrdiff_t>(std::min(n, a.size())));
    // Where char is signed, a byte such as 200 is read as -56 and widens to 65480. Cutting it back
    // to eight bits restores 200.
    for (auto& v : x)
        v = static_cast<uint8_t>(v);
    std::vector<uint16_t> y(b, b + n);
    return orlex_test::Psnr(x, y);
}

}  // namespace

// Looks at the converted options as plain bytes, so that a moved, resized or reordered field fails
// even when the field names still match. The sizes are the named fields plus 1024 bytes that must
// be zero: 4 + 1024, 8 + 1024 and 16 + 1024.
TEST(VideoOptions, NativeRecordsCarryTheExactBytes) {
    const auto bytes = [](const auto& r) {
        std::vector<unsigned char> b(sizeof r);
        std::memcpy(b.data(), &r, sizeof r);
        return b;
    };
    // Copying the four bytes out avoids reading a float through a pointer into a byte array. The
    // offset must leave four bytes; the size assertions made before the first reads ensure it.
    const auto f32 = [](const std::vector<unsigned char>& b, size_t o) {
        float v;
        std::memcpy(&v, &b[o], 4);
        return v;
    };
    const auto i32 = [](const std::vector<unsigned char>& b, size_t o) {
        int32_t v;
        std::memcpy(&v, &b[o], 4);
        return v;
    };
    const auto zeroFrom = [](const std::vector<unsigned char>& b, size_t o) {
        return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(o), b.end(),
                           [](unsigned char c) { return c == 0; });
    };
    auto avi = bytes(detail::ToNative(AviOption()));
    ASSERT_EQ(avi.size(), 1028u);
    EXPECT_EQ(f32(avi, 0), 15.0f);
    EXPECT_TRUE(zeroFrom(avi, 4));
    auto mjpg = bytes(detail::ToNative(MJPGOption()));
    ASSERT_EQ(mjpg.size(), 1032u);
    EXPECT_EQ(f32(mjpg, 0), 15.0f);
    EXPECT_EQ(i32(mjpg, 4), 75);
    EXPECT_TRUE(zeroFrom(mjpg, 8));
    H264Option h;
    auto h264 = bytes(detail::ToNative(h));
    ASSERT_EQ(h264.size(), 1040u);
    EXPECT_EQ(f32(h264, 0), 15.0f);
    EXPECT_EQ(i32(h264, 4), 0);
    EXPECT_EQ(i32(h264, 8), 0);
    EXPECT_EQ(i32(h264, 12), 1000000);
    EXPECT_TRUE(zeroFrom(h264, 16));
    // Four distinct values show that each setter reaches its own offset. The width of -3 arrives
    // unchanged, so ToNative passes values on without a range check; refusing bad options is left
    // to AVIOpen.
    h.frameRate(29.97f);
    h.width(-3);
    h.height(720);
    h.bitrate(123);
    h264 = bytes(detail::ToNative(h));
    EXPECT_EQ(f32(h264, 0), 29.97f);
    EXPECT_EQ(i32(h264, 4), -3);
    EXPECT_EQ(i32(h264, 8), 720);
    EXPECT_EQ(i32(h264, 12), 123);
}

// Records the same twelve frames with each codec in colour and grey, then checks the file from
// outside: the stream's description through ProbeVideo, and the last picture through Decode.
TEST(Video, EachCodecRecordsTheFramesAtTheRate) {
    TempDir dir;
    // The probed pixel format is what the file stores, not what was appended: raw grey is stored
    // as palette indices, and H.264 stores grey input as yuv420p.
    const struct {
        const char* name;
        int codec;  // 0 raw, 1 MJPEG, 2 H.264
        PixelFormat format;
        const char* probedCodec;
        const char* probedPixFmt;
    } cases[] = {
        {"raw.avi", 0, PixelFormat::PixelFormatBgr, "rawvideo", "bgr24"},
        {"rawgrey.avi", 0, PixelFormat::PixelFormatMono8, "rawvideo", "pal8"},
        {"mjpeg.avi", 1, PixelFormat::PixelFormatBgr, "mjpeg", "yuvj420p"},
        {"mjpeggrey.avi", 1, PixelFormat::PixelFormatMono8, "mjpeg", "gray"},
        {"h264.avi", 2, PixelFormat::PixelFormatBgr, "h264", "yuv420p"},
        {"h264grey.avi", 2, PixelFormat::PixelFormatMono8, "h264", "yuv420p"},
    };
    constexpr unsigned int kFrames = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // The rows are 62 or 186 bytes, neither a multiple of four, so the row padding of raw AVI
        // frames comes into play. Both sides are even because H.264 refuses odd ones.
        ManagedImage image(48, 62, c.format);
        std::vector<uint8_t> last;
        {
            ManagedAVIRecorder recorder;
            if (c.codec == 0) {
                AviOption o;
                o.frameRate(25.0f);
                recorder.AVIOpen(path, o);
            } else if (c.codec == 1) {
                MJPGOption o;
                o.frameRate(25.0f);
                o.quality(90);
                recorder.AVIOpen(path, o);
            } else {
                H264Option o;
                o.frameRate(25.0f);
                o.bitrate(4000000);
                recorder.AVIOpen(path, o);
            }
            for (unsigned int n = 0; n < kFrames; ++n) {
                Paint(image, n);
                recorder.AVIAppend(image);
            }
            // Keeps the pixels of frame 11, the last one painted, for comparison with the end of
            // the decoded stream.
            last.assign(image.data(), image.data() + image.dataSize());
            // The file has to be closed before it is probed, since closing completes it.
            recorder.AVIClose();
        }
        const Probe p = ProbeVideo(path);
        EXPECT_EQ(p.codec, c.probedCodec);
        EXPECT_EQ(p.pixFmt, c.probedPixFmt);
        // ffprobe gives the rate as a reduced fraction, so 25 frames a second reads as 25/1.
        EXPECT_EQ(p.rate, "25/1");
        EXPECT_EQ(p.frames, int(kFrames));
        const bool grey = c.format == PixelFormat::PixelFormatMono8;
        // Grey files are read as RGB: ffmpeg's own pal8-to-grey conversion rounds.
        std::string decoded = Decode(path, grey ? "rgb24" : "bgr24");
        if (grey) {
            // Keeps the first byte of each RGB triple, which is enough because grey has three
            // equal channels. Working in place is possible as the read position 3 * i is never
            // behind the write position i. Twelve frames shrink from 107136 to 35712 bytes.
            for (size_t i = 0; i < decoded.size() / 3; ++i) {
                decoded[i] = decoded[3 * i];
            }
            decoded.resize(decoded.size() / 3);
        }
        // An assertion and not an expectation: the subtraction in the next step would wrap if less
        // than one frame had been decoded.
        ASSERT_EQ(decoded.size(), kFrames * last.size());
        const std::string lastDecoded = decoded.substr(decoded.size() - last.size());
        // Raw video must return the exact bytes. The lossy codecs are held to a signal-to-noise
        // floor in decibels, lower for H.264 than for MJPEG.
        if (c.codec == 0) {
            EXPECT_EQ(0, std::memcmp(lastDecoded.data(), last.data(), last.size()));
        } else {
            EXPECT_GT(Psnr(lastDecoded, last.data(), last.size()), c.codec == 1 ? 30.0 : 25.0);
        }
    }
}

// Makes two recordings with one recorder, which can be opened again after AVIClose. The first
// appended frame settles whether a recording is colour or grey, and later frames are converted to
// that.
TEST(Video, FramesAreConvertedToWhatTheCodecTakes) {
    // A Bayer mosaic is demosaiced to BGR as the image engine does it; the file holds it exactly.
    TempDir dir;
    const std::string path = dir / "bayer.avi";
    std::vector<uint8_t> mosaic(24 * 32);
    for (size_t i = 0; i < mosaic.size(); ++i) {
        // The values wrap modulo 256 and jump between neighbours, for example 1314 becomes 34 at i
        // = 100, so a wrong tile order or a different interpolation changes the result.
        mosaic[i] = static_cast<uint8_t>(i * 13 + i / 7);
    }
    ManagedImage frame(24, 32, 32, mosaic.data(), static_cast<uint32_t>(mosaic.size()),
                       PixelFormat::PixelFormatRaw8, BayerTileFormat::BGGR);
    ManagedImage expected;
    // The reference comes from the library's own Convert, so the test demands that the recorder
    // and Convert agree, not that a particular demosaicing is used.
    frame.Convert(PixelFormat::PixelFormatBgr, expected);
    ManagedAVIRecorder recorder;
    recorder.AVIOpen(path, AviOption());
    recorder.AVIAppend(frame);
    recorder.AVIAppend(frame);
    recorder.AVIClose();
    const std::string decoded = Decode(path, "bgr24");
    // Two frames of 24 x 32 x 3 bytes make 4608; only the first is compared below.
    ASSERT_EQ(decoded.size(), 2u * expected.dataSize());
    EXPECT_EQ(0, std::memcmp(decoded.data(), expected.data(), expected.dataSize()));

    // In a grey recording the mosaic is demosaiced, then made grey.
    const std::string greyPath = dir / "grey.avi";
    // Appended first only to make the recording grey. Its pixels are never compared.
    ManagedImage first(24, 32, PixelFormat::PixelFormatMono8);
    ManagedImage greyExpected;
    frame.Convert(PixelFormat::PixelFormatMono8, greyExpected);
    recorder.AVIOpen(greyPath, AviOption());
    recorder.AVIAppend(first);
    recorder.AVIAppend(frame);
    recorder.AVIClose();
    // Read as RGB: ffmpeg's own pal8-to-grey conversion rounds.
    const std::string rgb = Decode(greyPath, "rgb24");
    ASSERT_EQ(rgb.size(), 2u * 3 * greyExpected.dataSize());
    std::vector<uint8_t> grey(greyExpected.dataSize());
    for (size_t i = 0; i < grey.size(); ++i) {
        // Starts at byte 3 * 768 = 2304, which skips the first frame and reads the converted
        // mosaic.
        grey[i] = static_cast<uint8_t>(rgb[3 * (grey.size() + i)]);
    }
    EXPECT_EQ(0, std::memcmp(grey.data(), greyExpected.data(), grey.size()));
}

// Fills recordings beyond the cap and walks through the resulting files: each must stay within the
// limit and play alone, and together they must hold every frame exactly once.
TEST(Video, TheSizeCapSplitsIntoPlayableNumberedFiles) {
    TempDir dir;
    for (int codec : {0, 2}) {
        SCOPED_TRACE(codec);
        const std::string path = dir / (codec == 0 ? "cap.avi" : "caph.avi");
        // Raw: 160 x 120 x 3 = 57600 bytes a frame, about 18 per MB. H.264 at 40 Mbit/s and
        // 25 fps: up to 200 KB a frame of noise, about 115 KB at 320 x 240.
        ManagedImage image(codec == 0 ? 120 : 240, codec == 0 ? 160 : 320,
                           PixelFormat::PixelFormatBgr);
        ManagedAVIRecorder recorder;
        // The unit is 1048576 bytes, the limit checked for each file below. It is set before
        // AVIOpen, so it covers the recording from its first file.
        recorder.SetMaximumAVISize(1);
        if (codec == 0) {
            recorder.AVIOpen(path, AviOption());
        } else {
            H264Option o;
            o.frameRate(25.0f);
            o.bitrate(40000000);
            recorder.AVIOpen(path, o);
        }
        // At most 18 raw frames fit in one file, so 45 need at least three: 18 + 18 + 9.
        const unsigned int frames = codec == 0 ? 45 : 40;
        // The seed runs on from frame to frame, so no two pictures repeat, and it restarts for
        // each codec, so every run gives the same data. Noise hardly compresses, which makes H.264
        // use its bitrate and reach the cap.
        uint32_t seed = 1;
        for (unsigned int n = 0; n < frames; ++n) {
            uint8_t* p = image.data();
            for (uint32_t i = 0; i < image.dataSize(); ++i) {
                // The product wraps modulo 2^32, which is defined for unsigned values. The top
                // byte is used because the low bits of such a generator repeat after short
                // periods.
                seed = seed * 1664525u + 1013904223u;
                p[i] = static_cast<uint8_t>(seed >> 24);
            }
            recorder.AVIAppend(image);
        }
        recorder.AVIClose();
        int total = 0, files = 0;
        // Number 0 is the path as given, followed by cap-0001.avi, cap-0002.avi and so on. The
        // walk stops at the first missing number, so a gap in the numbering would make the frame
        // total too small.
        for (size_t k = 0;; ++k) {
            std::string name = path;
            if (k > 0) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, "-%04zu", k);
                // Removes the four characters of ".avi" so that the number goes before the
                // extension.
                name = path.substr(0, path.size() - 4) + suffix + ".avi";
            }
            if (!orlex_test::Exists(name)) {
                break;
            }
            ++files;
            EXPECT_LE(orlex_test::FileSize(name), 1048576u) << name;
            const Probe p = ProbeVideo(name);
            EXPECT_GT(p.frames, 0) << name;
            total += p.frames;
            // Each file plays on its own: every frame decodes without an error.
            int status = 0;
            const std::string errors = orlex_test::Run(
                "ffmpeg -nostdin -v error -i '" + name + "' -f null - 2>&1", &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(errors, "") << name;
            // Reads only the first packet. Its decoding time must be 0 in each file, so the
            // timestamps start again after a split instead of running on.
            const std::string start = orlex_test::Run(
                "ffprobe -v error -select_streams v:0 -show_entries packet=dts -of csv=p=0 "
                "-read_intervals %+#1 '" +
                name + "'");
            EXPECT_EQ(start, "0\n") << name;
        }
        EXPECT_GE(files, 3);
        // The sum shows that no frame is lost or written twice at a split.
        EXPECT_EQ(total, int(frames));
    }
}

// One recorder goes through all the refusals, so the test also shows that a refused call leaves it
// usable.
TEST(Video, CallsOutOfOrderAndBadOptionsAreRefused) {
    TempDir dir;
    ManagedImage image(16, 24, PixelFormat::PixelFormatBgr);
    ManagedAVIRecorder recorder;
    // Passes only if the call throws an OrxException whose text contains `mention`. An exception
    // of another type is not caught here and fails the test.
    const auto expectRefused = [](auto&& call, const std::string& mention) {
        try {
            call();
            ADD_FAILURE() << "not refused: " << mention;
        } catch (const OrxException& e) {
            EXPECT_NE(std::string(e.what()).find(mention), std::string::npos) << e.what();
        }
    };
    expectRefused([&] { recorder.AVIAppend(image); }, "AVIOpen first");
    expectRefused([&] { recorder.AVIClose(); }, "no video file is open");
    expectRefused([&] { recorder.AVIOpen(dir / "missing/a.avi", AviOption()); }, "missing/a.avi");
    AviOption badRate;
    badRate.frameRate(0.0f);
    expectRefused([&] { recorder.AVIOpen(dir / "a.avi", badRate); }, "frame rate");
    MJPGOption badQuality;
    badQuality.quality(101);
    expectRefused([&] { recorder.AVIOpen(dir / "a.avi", badQuality); }, "101");
    // Both sides are given, so the odd width can be refused at the open, before any frame has
    // come.
    H264Option odd;
    odd.width(641);
    odd.height(480);
    expectRefused([&] { recorder.AVIOpen(dir / "a.avi", odd); }, "641 x 480");
    // Covers all the refused opens above: none of them may leave a file behind, not even an empty
    // one.
    EXPECT_TRUE(dir.Entries().empty());

    recorder.AVIOpen(dir / "a.avi", MJPGOption());
    // The second open must not disturb the first recording; the frames that follow still go to
    // a.avi.
    expectRefused([&] { recorder.AVIOpen(dir / "b.avi", AviOption()); }, "close it first");
    recorder.AVIAppend(image);
    ManagedImage other(16, 26, PixelFormat::PixelFormatBgr);
    // The constructor takes rows before columns, so this image is 26 wide and 16 high, and the
    // message gives width first.
    expectRefused([&] { recorder.AVIAppend(other); }, "26 x 16");
    recorder.AVIAppend(image);
    recorder.AVIClose();
    // Two and not three: the refused frame of another size was not written, and the recording went
    // on after it.
    EXPECT_EQ(ProbeVideo(dir / "a.avi").frames, 2);

    // H.264 takes even sizes only.
    ManagedImage oddImage(15, 24, PixelFormat::PixelFormatBgr);
    // The default width and height are 0, so the size is known only when the first frame arrives.
    // The odd height of 15 is therefore refused by AVIAppend and not by AVIOpen.
    recorder.AVIOpen(dir / "h.avi", H264Option());
    expectRefused([&] { recorder.AVIAppend(oddImage); }, "even");
    recorder.AVIClose();
    EXPECT_FALSE(orlex_test::Exists(dir / "h.avi"));  // no frames, no file

    recorder.SetMaximumAVISize(0);
    // Dispose may be called twice. Any later use, here AVIClose, throws std::logic_error.
    recorder.Dispose();
    recorder.Dispose();
    EXPECT_THROW(recorder.AVIClose(), std::logic_error);
}

// A frame rate that cannot make a valid file is refused at the open, for every codec; the rates
// at the ends of the accepted range make files that play at that rate.
TEST(Video, FrameRatesOutsideTheRangeAreRefusedAtOpen) {
    TempDir dir;
    ManagedImage image(16, 24, PixelFormat::PixelFormatBgr);
    const auto open = [&](ManagedAVIRecorder& recorder, const std::string& name, int codec,
                          float rate) {
        if (codec == 0) {
            AviOption o;
            o.frameRate(rate);
            recorder.AVIOpen(name, o);
        } else if (codec == 1) {
            MJPGOption o;
            o.frameRate(rate);
            recorder.AVIOpen(name, o);
        } else {
            H264Option o;
            o.frameRate(rate);
            recorder.AVIOpen(name, o);
        }
    };
    // The values 0.000999 and 1000.5 lie just outside the accepted ends. NaN needs its own case
    // because every ordered comparison with it is false, so a test for "below the minimum or above
    // the maximum" would let it pass.
    const float bad[] = {1e-10f,
                         0.0f,
                         -0.0f,
                         -15.0f,
                         0.000999f,
                         1000.5f,
                         1e30f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::denorm_min()};
    for (int codec = 0; codec < 3; ++codec) {
        for (const float rate : bad) {
            SCOPED_TRACE("codec " + std::to_string(codec) + ", rate " + std::to_string(rate));
            // A new recorder for each rate keeps one result from affecting the next.
            ManagedAVIRecorder recorder;
            try {
                open(recorder, dir / "bad.avi", codec, rate);
                ADD_FAILURE() << "accepted";
                // What an accepted rate would have done with a frame.
                recorder.AVIAppend(image);
                recorder.AVIClose();
            } catch (const OrxException& e) {
                EXPECT_NE(std::string(e.what()).find("frame rate"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("bad.avi"), std::string::npos) << e.what();
                EXPECT_EQ(e.Type(), ErrorType::InvalidParameter);
            }
            // The refusal has to come before the file is created.
            EXPECT_TRUE(dir.Entries().empty());
        }
    }
    // 0.001 and 29.97 have no exact float value, yet the file must carry the plain fractions.
    // 29.97 becomes 2997/100 and not the broadcast rate 30000/1001.
    const struct {
        float rate;
        const char* probed;
    } good[] = {{0.001f, "1/1000"}, {1000.0f, "1000/1"}, {29.97f, "2997/100"}};
    for (int codec = 0; codec < 3; ++codec) {
        for (const auto& g : good) {
            SCOPED_TRACE("codec " + std::to_string(codec) + ", rate " + std::to_string(g.rate));
            const std::string name = dir / ("good-" + std::to_string(codec) + ".avi");
            {
                ManagedAVIRecorder recorder;
                open(recorder, name, codec, g.rate);
                recorder.AVIAppend(image);
                recorder.AVIAppend(image);
                recorder.AVIClose();
            }
            const Probe p = ProbeVideo(name);
            EXPECT_EQ(p.frames, 2);
            EXPECT_EQ(p.rate, g.probed);
            // The name depends only on the codec, so the file is removed before the next rate uses
            // it again.
            std::filesystem::remove(name);
        }
    }
}

// No AVIClose is called: leaving the inner block destroys the recorder, and that has to complete
// the file.
TEST(Video, ARecorderReleasedWithAnOpenFileFinishesIt) {
    TempDir dir;
    ManagedImage image(16, 24, PixelFormat::PixelFormatBgr);
    {
        ManagedAVIRecorder recorder;
        recorder.AVIOpen(dir / "a.avi", AviOption());
        for (int i = 0; i < 5; ++i) {
            recorder.AVIAppend(image);
        }
    }
    // A finished file carries its index (idx1) after the frames.
    const std::string head = orlex_test::Run(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + (dir / "a.avi") + "'");
    EXPECT_EQ(ProbeVideo(dir / "a.avi").frames, 5);
    // The frame count alone would not prove that the file was finished, since a recording cut
    // short can be read too. grep prints "0" when the index is absent.
    EXPECT_NE(orlex_test::Run("grep -c idx1 '" + (dir / "a.avi") + "'"), "0\n");
}

// A process killed in the middle of a recording leaves every frame written before the kill.
TEST(Video, AKilledRecordingKeepsItsFrames) {
    TempDir dir;
    for (int codec : {1, 2}) {
        SCOPED_TRACE(codec);
        const std::string path = dir / (codec == 1 ? "killed-mjpeg.avi" : "killed-h264.avi");
        constexpr int kFrames = 40;
        // The child records and then kills itself; the parent only waits and reads the file. The
        // child must never return into the test runner, so it ends by a signal or by _exit.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Orlex::AVIRecorder recorder;
            Orlex::Image image(64, 96, Orlex::PixelFormat::PixelFormatBgr);
            Orlex::Error e;
            if (codec == 1) {
                Orlex::MJPGOption o;
                e = recorder.AVIOpen(path.c_str(), &o);
            } else {
                Orlex::H264Option o;
                e = recorder.AVIOpen(path.c_str(), &o);
            }
            // The loop stops at the first error. The child then picks its signal by the outcome:
            // SIGKILL, which runs no destructors or handlers, after success, and SIGTERM after an
            // error.
            for (int n = 0; n < kFrames && e == Orlex::ErrorType::Ok; ++n) {
                std::memset(image.GetData(), n * 5, image.GetDataSize());
                e = recorder.AVIAppend(&image);
            }
            ::kill(::getpid(), e == Orlex::ErrorType::Ok ? SIGKILL : SIGTERM);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // SIGTERM here would mean that a recorder call failed in the child, so the file would
        // prove nothing.
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
        // All 40 frames must be there, so each append has to hand its data to the system instead
        // of keeping it in the process until the close.
        EXPECT_EQ(ProbeVideo(path).frames, kFrames);
    }
}

// A write the system refuses in the middle of a recording (the file size limit here, as a full
// disk would) is reported with the file's name and the system's message.
TEST(Video, AWriteFailureIsReportedWithTheSystemsMessage) {
    TempDir dir;
    const std::string path = dir / "limited.avi";
    auto child = [&] {
        // By default this signal ends the process when a file passes the limit. Ignored, it lets
        // the write fail with EFBIG, which the recorder can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Orlex::AVIRecorder recorder;
        Orlex::Image image(64, 96, Orlex::PixelFormat::PixelFormatBgr);
        Orlex::AVIOption option;
        Orlex::Error e = recorder.AVIOpen(path.c_str(), &option);
        // A frame takes 64 x 96 x 3 = 18432 bytes, so eleven of them exceed 200000. The 100 rounds
        // only bound the loop.
        for (int n = 0; n < 100 && e == Orlex::ErrorType::Ok; ++n) {
            e = recorder.AVIAppend(&image);
        }
        const std::string description = e.GetDescription();
        // The outer error must name the file, and its cause must carry the system's text for
        // EFBIG.
        const bool reported =
            e != Orlex::ErrorType::Ok && description.find(path) != std::string::npos &&
            e.HasCause() &&
            std::string(e.GetCause().GetDescription()).find(std::strerror(EFBIG)) !=
                std::string::npos;
        std::exit(reported ? 0 : 1);
    };
    // Re-executed, not only forked: the image workers that earlier tests started in this
    // process would be missing from a forked child, and its leak check would report them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lambda runs only in the child process, so the lowered limit does not touch the other
    // tests. The child repeats this test up to here and so works with its own `path`; its verdict
    // comes back as the exit code.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A header the system refuses (the file size limit again) ends the recording: the error names
// the file, no file is left, and later frames are refused instead of written headerless.
TEST(Video, AHeaderWriteFailureStopsTheRecordingAndLeavesNoFile) {
    TempDir dir;
    const std::string path = dir / "header.avi";
    auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Small enough to stop the header, which is written with the first frame. AVIOpen itself
        // still has to succeed under this limit.
        rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Orlex::AVIRecorder recorder;
        Orlex::Image image(64, 96, Orlex::PixelFormat::PixelFormatBgr);
        Orlex::AVIOption option;
        if (recorder.AVIOpen(path.c_str(), &option) != Orlex::ErrorType::Ok) {
            // A separate code tells a failed open from failed checks, which exit with 1.
            std::exit(2);
        }
        const Orlex::Error first = recorder.AVIAppend(&image);
        // This append must be refused because the recording has already stopped.
        const Orlex::Error second = recorder.AVIAppend(&image);
        const bool reported = first != Orlex::ErrorType::Ok &&
                              std::string(first.GetDescription()).find(path) != std::string::npos;
        const bool refused =
            second != Orlex::ErrorType::Ok &&
            std::string(second.GetDescription()).find("stopped") != std::string::npos;
        // Closing after the failure still returns Ok: the error was already reported by the
        // append.
        const bool closed = recorder.AVIClose() == Orlex::ErrorType::Ok;
        std::exit(reported && refused && closed && !std::filesystem::exists(path) ? 0 : 1);
    };
    // Re-executed, not only forked: the image workers that earlier tests started in this
    // process would be missing from a forked child, and its leak check would report them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(Video, NativeRecorderRefusesMissingArguments) {
    Orlex::AVIRecorder recorder;
    Orlex::AVIOption option;
    EXPECT_EQ(recorder.AVIOpen(nullptr, &option), Orlex::ErrorType::InvalidParameter);
    // The cast selects the AVIOption overload; a bare nullptr would fit the other option types as
    // well.
    EXPECT_EQ(recorder.AVIOpen("x.avi", static_cast<const Orlex::AVIOption*>(nullptr)),
              Orlex::ErrorType::InvalidParameter);
    // With no file open, even a null image gives NotInitialized, so the missing open takes
    // precedence over the bad argument.
    EXPECT_EQ(recorder.AVIAppend(nullptr), Orlex::ErrorType::NotInitialized);
    EXPECT_EQ(recorder.GetFrameCount(), 0u);
}
