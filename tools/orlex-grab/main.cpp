// orlex-grab: the main job. Lists the cameras and devices on every bus (plugging a simulated
// camera when there is none, and saying so), connects to a camera, captures frames by polling
// or through the image callback, converts each to BGR, saves every Nth frame and records the
// capture to a video when asked, and ends with a summary of what it did and wrote.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Orlex/BusManager.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

namespace {

namespace M = OrlexManaged;

const char* InterfaceName(Orlex::InterfaceType t) {
    switch (t) {
        case Orlex::InterfaceType::Ieee1394:
            return "IEEE 1394";
        case Orlex::InterfaceType::Usb2:
            return "USB 2";
        case Orlex::InterfaceType::Usb3:
            return "USB 3";
        case Orlex::InterfaceType::GigE:
            return "GigE";
        default:
            return "unknown";
    }
}

Orlex::VelGuid ToNative(const M::ManagedVelGuid& g) {
    return Orlex::VelGuid{{g.value0, g.value1, g.value2, g.value3}};
}

void PrintDevice(const char* kind, unsigned index, const M::ManagedVelGuid& guid) {
    // The listing reads the transport's description directly from the device library.
    Orlex::BusManager native;
    Orlex::VelGuid g = ToNative(guid);
    Orlex::DeviceDescription d;
    Orlex::Error e = native.GetDeviceDescription(&g, &d);
    if (e != Orlex::ErrorType::Ok) {
        std::printf("  %s %u: (no description: %s)\n", kind, index, e.GetDescription());
        return;
    }
    if (d.isCamera) {
        std::printf("  %s %u: serial %u, %s, %s %s, %s%s\n", kind, index, d.serialNumber,
                    InterfaceName(d.interfaceType), d.vendorName.c_str(), d.modelName.c_str(),
                    d.sensorResolution.c_str(), d.isColorCamera ? " colour" : " mono");
    } else {
        std::printf("  %s %u: %s, %s %s\n", kind, index, InterfaceName(d.interfaceType),
                    d.vendorName.c_str(), d.modelName.c_str());
    }
}

struct Options {
    std::optional<uint32_t> serial;
    uint32_t frames = 100;
    bool callback = false;
    std::string save;  // file name pattern; the frame number goes before the extension
    uint32_t every = 1;
    std::string record;
    std::string codec = "mjpeg";
    uint32_t maxSizeMB = 0;
    float fps = 15.0f;
};

int Usage(const char* argv0, FILE* out, int status) {
    std::fprintf(
        out,
        "usage: %s [--serial N] [--frames N] [--mode poll|callback]\n"
        "          [--save FILE [--every N]] [--record FILE.avi [--codec C] [--fps F] [--max-size "
        "MB]]\n"
        "Lists the cameras and devices on every bus, then captures frames from a\n"
        "camera, converts each to BGR and prints a summary. When no camera is found,\n"
        "a simulated camera is plugged first.\n"
        "  --serial N    the camera with serial number N (default: the first camera)\n"
        "  --frames N    the number of frames to capture (default 100; 0 only lists)\n"
        "  --mode M      poll: RetrieveBuffer in a loop (default); callback: the image\n"
        "                callback\n"
        "  --save FILE   saves frames as FILE with the frame number before the\n"
        "                extension (frame.png -> frame-000000.png); the extension picks\n"
        "                the format: .pgm .ppm .bmp .jpg .jpeg .jp2 .j2k .tif .tiff .png .raw\n"
        "  --every N     saves every Nth frame (default 1)\n"
        "  --record FILE records the capture into the AVI file FILE\n"
        "  --fps F       the recording's frame rate (default 15)\n"
        "  --codec C     raw, mjpeg (default) or h264\n"
        "  --max-size MB continues the recording in numbered files past MB megabytes\n",
        argv0);
    return status;
}

// A whole decimal number in [0, 2^32).
std::optional<uint32_t> ParseCount(const char* text) {
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > 0xffffffffull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Draws "[#####     ]  45/100" in place, when the output is a terminal.
class Progress {
  public:
    explicit Progress(uint32_t total) : m_total(total), m_tty(::isatty(STDOUT_FILENO) == 1) {}
    void Show(uint32_t done) {
        if (!m_tty || m_total == 0) {
            return;
        }
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(uint64_t(done) * kWidth / m_total);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) {
            bar[i] = i < filled ? '#' : ' ';
        }
        bar[kWidth] = '\0';
        std::printf("\r  [%s] %u/%u", bar, done, m_total);
        std::fflush(stdout);
    }
    void Done() {
        if (m_tty && m_total != 0) {
            std::printf("\n");
        }
    }

  private:
    uint32_t m_total;
    bool m_tty;
};

// What the capture loop collects; filled on one thread at a time.
struct Tally {
    uint32_t frames = 0;
    uint32_t saved = 0;
    std::string firstSaved, lastSaved;
    uint32_t recorded = 0;
    uint32_t firstBlockId = 0;
    uint32_t lastBlockId = 0;
    double brightnessSum = 0;  // sum of the frames' mean BGR values
};

// The file name of frame `n` under the --save pattern.
std::string FrameFileName(const std::string& pattern, uint32_t n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%06u", n);
    const auto slash = pattern.rfind('/');
    const auto dot = pattern.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return pattern + number;
    }
    return pattern.substr(0, dot) + number + pattern.substr(dot);
}

// The files a recording wrote: the name, then its numbered continuations.
std::vector<std::string> RecordedFiles(const std::string& name) {
    std::vector<std::string> files;
    for (size_t k = 0;; ++k) {
        std::string file = name;
        if (k > 0) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "-%04zu", k);
            const auto slash = name.rfind('/');
            const auto dot = name.rfind('.');
            file = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                       ? name + suffix
                       : name.substr(0, dot) + suffix + name.substr(dot);
        }
        if (::access(file.c_str(), F_OK) != 0) {
            return files;
        }
        files.push_back(file);
    }
}

// Saves and records the raw frame as the options ask.
void Keep(M::ManagedImage& raw, const Options& options, M::ManagedAVIRecorder* recorder,
          Tally& tally) {
    if (!options.save.empty() && tally.frames % options.every == 0) {
        const std::string name = FrameFileName(options.save, tally.frames);
        raw.Save(name);
        if (tally.saved == 0) {
            tally.firstSaved = name;
        }
        tally.lastSaved = name;
        ++tally.saved;
    }
    if (recorder != nullptr) {
        recorder->AVIAppend(raw);
        ++tally.recorded;
    }
}

// Converts `raw` to BGR into `bgr` and adds it to the tally.
void Account(M::ManagedImage& raw, M::ManagedImage& bgr, Tally& tally) {
    raw.Convert(M::PixelFormat::PixelFormatBgr, bgr);
    const uint8_t* p = bgr.data();
    const uint32_t rows = bgr.rows(), cols = bgr.cols(), stride = bgr.stride();
    uint64_t sum = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = p + static_cast<size_t>(r) * stride;
        for (uint32_t i = 0; i < cols * 3; ++i) {
            sum += row[i];
        }
    }
    const double pixels = double(rows) * cols * 3;
    tally.brightnessSum += pixels > 0 ? double(sum) / pixels : 0.0;
    if (tally.frames == 0) {
        tally.firstBlockId = raw.blockId();
    }
    tally.lastBlockId = raw.blockId();
    ++tally.frames;
}

int Grab(M::ManagedBusManager& bus, const Options& options) {
    const M::ManagedVelGuid guid =
        options.serial ? bus.GetCameraFromSerialNumber(*options.serial) : bus.GetCameraFromIndex(0);
    M::ManagedCamera camera;
    camera.Connect(guid);
    const M::CameraInfo info = camera.GetCameraInfo();
    std::printf("Capturing %u frame(s) from %s %s (serial %u) by %s:\n", options.frames,
                info.vendorName().c_str(), info.modelName().c_str(), info.serialNumber(),
                options.callback ? "callback" : "polling");

    M::OrxConfig config = camera.GetConfiguration();
    config.grabMode(M::GrabMode::BufferFrames);
    config.numBuffers(10);
    config.grabTimeout(5000);
    camera.SetConfiguration(config);

    std::unique_ptr<M::ManagedAVIRecorder> recorder;
    if (!options.record.empty()) {
        recorder = std::make_unique<M::ManagedAVIRecorder>();
        recorder->SetMaximumAVISize(options.maxSizeMB);
        const float rate = options.fps;
        if (options.codec == "raw") {
            M::AviOption o;
            o.frameRate(rate);
            recorder->AVIOpen(options.record, o);
        } else if (options.codec == "h264") {
            M::H264Option o;
            o.frameRate(rate);
            o.bitrate(4000000);
            recorder->AVIOpen(options.record, o);
        } else {
            M::MJPGOption o;
            o.frameRate(rate);
            o.quality(85);
            recorder->AVIOpen(options.record, o);
        }
    }

    Progress progress(options.frames);
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    if (!options.callback) {
        M::ManagedImage raw;
        M::ManagedImage bgr;
        camera.StartCapture();
        for (uint32_t i = 0; i < options.frames; ++i) {
            camera.RetrieveBuffer(raw);
            Keep(raw, options, recorder.get(), tally);
            Account(raw, bgr, tally);
            progress.Show(tally.frames);
        }
        camera.StopCapture();
    } else {
        std::mutex mutex;
        std::condition_variable done;
        M::ManagedImage bgr;
        camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
            std::lock_guard lock(mutex);
            if (tally.frames >= options.frames) {
                return;
            }
            Keep(*image, options, recorder.get(), tally);
            Account(*image, bgr, tally);
            progress.Show(tally.frames);
            if (tally.frames == options.frames) {
                done.notify_one();
            }
        });
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return tally.frames >= options.frames; });
        }
        camera.StopCapture();  // rethrows what the callback threw, if anything
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Done();
    camera.Disconnect();
    camera.Dispose();

    // Block ids count every frame the camera sent, so the gaps are the frames lost.
    const uint32_t sent = tally.frames == 0 ? 0 : tally.lastBlockId - tally.firstBlockId + 1;
    std::printf("Summary:\n");
    std::printf("  frames:          %u\n", tally.frames);
    std::printf("  frame rate:      %.1f frames/s\n", seconds > 0 ? tally.frames / seconds : 0.0);
    std::printf("  frames dropped:  %u\n", sent - tally.frames);
    std::printf("  mean brightness: %.1f (0-255, BGR)\n",
                tally.frames ? tally.brightnessSum / tally.frames : 0.0);
    if (!options.save.empty()) {
        if (tally.saved == 0) {
            std::printf("  saved:           no frames\n");
        } else if (tally.saved == 1) {
            std::printf("  saved:           1 frame: %s\n", tally.firstSaved.c_str());
        } else {
            std::printf("  saved:           %u frames: %s ... %s\n", tally.saved,
                        tally.firstSaved.c_str(), tally.lastSaved.c_str());
        }
    }
    if (recorder) {
        recorder->AVIClose();
        recorder->Dispose();
        const std::vector<std::string> files = RecordedFiles(options.record);
        std::printf("  recorded:        %u frames (%s) into %zu file(s):\n", tally.recorded,
                    options.codec.c_str(), files.size());
        for (const std::string& file : files) {
            std::printf("                   %s\n", file.c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            return Usage(argv[0], stdout, 0);
        } else if (std::strcmp(arg, "--serial") == 0 || std::strcmp(arg, "--frames") == 0 ||
                   std::strcmp(arg, "--every") == 0 || std::strcmp(arg, "--max-size") == 0) {
            const auto n = ParseCount(value);
            if (!n || (std::strcmp(arg, "--every") == 0 && *n == 0)) {
                std::fprintf(stderr, "orlex-grab: %s needs a whole number%s, not '%s'\n", arg,
                             std::strcmp(arg, "--every") == 0 ? " above 0" : "",
                             value ? value : "");
                return 2;
            }
            if (std::strcmp(arg, "--serial") == 0) {
                options.serial = *n;
            } else if (std::strcmp(arg, "--frames") == 0) {
                options.frames = *n;
            } else if (std::strcmp(arg, "--every") == 0) {
                options.every = *n;
            } else {
                options.maxSizeMB = *n;
            }
            ++i;
        } else if (std::strcmp(arg, "--save") == 0 || std::strcmp(arg, "--record") == 0) {
            if (value == nullptr || *value == '\0') {
                std::fprintf(stderr, "orlex-grab: %s needs a file name\n", arg);
                return 2;
            }
            (std::strcmp(arg, "--save") == 0 ? options.save : options.record) = value;
            ++i;
        } else if (std::strcmp(arg, "--fps") == 0) {
            char* end = nullptr;
            const float fps = value != nullptr ? std::strtof(value, &end) : 0.0f;
            if (value == nullptr || end == value || *end != '\0' ||
                !(fps > 0.0f && fps <= 1000.0f)) {
                std::fprintf(stderr,
                             "orlex-grab: --fps needs a frame rate in (0, 1000], not '%s'\n",
                             value ? value : "");
                return 2;
            }
            options.fps = fps;
            ++i;
        } else if (std::strcmp(arg, "--codec") == 0) {
            if (value == nullptr ||
                (std::strcmp(value, "raw") != 0 && std::strcmp(value, "mjpeg") != 0 &&
                 std::strcmp(value, "h264") != 0)) {
                std::fprintf(stderr, "orlex-grab: --codec is raw, mjpeg or h264, not '%s'\n",
                             value ? value : "");
                return 2;
            }
            options.codec = value;
            ++i;
        } else if (std::strcmp(arg, "--mode") == 0) {
            if (value != nullptr && std::strcmp(value, "poll") == 0) {
                options.callback = false;
            } else if (value != nullptr && std::strcmp(value, "callback") == 0) {
                options.callback = true;
            } else {
                std::fprintf(stderr, "orlex-grab: --mode is poll or callback, not '%s'\n",
                             value ? value : "");
                return 2;
            }
            ++i;
        } else {
            std::fprintf(stderr, "orlex-grab: unknown option '%s' (try --help)\n", arg);
            return 2;
        }
    }
    try {
        M::ManagedBusManager bus;
        uint32_t cameras = bus.GetNumOfCameras();
        if (cameras == 0) {
            Orlex::Simulation::PlugCamera();
            std::printf("No camera found: plugged a simulated camera.\n");
            cameras = bus.GetNumOfCameras();
        }
        std::printf("%u camera(s):\n", cameras);
        for (uint32_t i = 0; i < cameras; ++i) {
            PrintDevice("camera", i, bus.GetCameraFromIndex(i));
        }
        const uint32_t devices = bus.GetNumOfDevices();
        std::printf("%u device(s) in all:\n", devices);
        for (uint32_t i = 0; i < devices; ++i) {
            PrintDevice("device", i, bus.GetDeviceFromIndex(i));
        }
        int status = 0;
        if (options.frames > 0) {
            status = Grab(bus, options);
        }
        bus.Dispose();
        return status;
    } catch (const M::OrxException& e) {
        std::fprintf(stderr, "orlex-grab: %s\n%s\n", e.what(), e.NativeErrorTrace().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orlex-grab: %s\n", e.what());
        return 1;
    }
}
