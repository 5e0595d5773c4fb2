// orlex-soak: a long capture from a simulated camera in BufferFrames mode with a consumer that
// checks every frame. Prints the frames received, the frames lost (gaps in the block ids) and
// the resident memory at the start, at every tenth of the run and at the end, then whether the
// run lost nothing and did not grow. Runs on the simulated bus only.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

namespace {

namespace M = OrlexManaged;

// The defaults describe a complete run, so each option replaces one value and the rest stand.
// `buffers` is used twice: as the camera's buffer count and, in callback mode, as the limit of the
// consumer's queue.
struct Options {
    uint64_t frames = 1000000;
    double rate = 10000;
    uint32_t width = 320, height = 240;
    uint32_t buffers = 10;
    bool callback = false;
    double maxGrowthMB = 4;
};

// Prints to stdout for a status of 0 and to stderr otherwise, then hands the status back so that
// main can return it directly.
int Usage(const char* argv0, int status) {
    std::fprintf(status == 0 ? stdout : stderr,
                 "usage: %s [--frames N] [--rate FPS] [--size WxH] [--buffers N]\n"
                 "          [--mode poll|callback] [--max-growth MB]\n"
                 "Captures N frames (default 1000000) from a simulated mono camera paced at\n"
                 "FPS frames/s (default 10000, WxH default 320x240) in BufferFrames mode with\n"
                 "N buffers (default 10). poll: RetrieveBuffer in a loop; callback: the image\n"
                 "callback copies each frame into a queue of N frames for the consumer.\n"
                 "The consumer checks each frame's pixels against the scene. Exits 0 when no\n"
                 "frame was lost or wrong and the resident memory grew by at most MB (default\n"
                 "4) from the first tenth of the run to the end.\n",
                 argv0);
    return status;
}

// Resident memory in MB, from /proc/self/statm.
double ResidentMB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    // The total size comes first in the file and is read only to reach the resident count; both
    // are in pages. 0 stands for a value that could not be read.
    unsigned long long size = 0, resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    // Pages times page size gives bytes: 2560 pages of 4096 bytes are 10 MB.
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Running totals that Consume updates once per frame. The block ids mean something only once
// `frames` is above 0.
struct Counts {
    uint64_t frames = 0;
    uint64_t lost = 0;   // block ids skipped between consecutive frames
    uint64_t wrong = 0;  // frames whose pixels are not the scene of their block id
    uint32_t firstBlockId = 0, lastBlockId = 0;
};

// Checks one pixel of every 16th row against the scene and counts the frame.
void Consume(M::ManagedImage& image, Counts& c) {
    const uint32_t id = image.blockId();
    if (c.frames > 0) {
        // The first frame has no predecessor, hence the check above. Ids 7 then 10 add 2. The
        // 32-bit unsigned subtraction also holds across a wrap: 4294967295 then 0 adds 0.
        c.lost += id - c.lastBlockId - 1;
    } else {
        c.firstBlockId = id;
    }
    c.lastBlockId = id;
    const uint8_t* p = image.data();
    bool ok = p != nullptr;
    for (uint32_t r = 0; ok && r < image.rows(); r += 16) {
        // The column shifts with the row so that the samples don't all fall in one column: at 320
        // columns, row 16 reads column 112 and row 48 reads 336 % 320 = 16. The modulo needs a
        // width above 0.
        const uint32_t col = (r * 7) % image.cols();
        ok = p[size_t{r} * image.stride() + col] ==
             Orlex::Simulation::ScenePixel(Orlex::BayerTileFormat::None, id, r, col);
    }
    // A frame counts as wrong once, however many pixels differ, because the loop stops at the
    // first mismatch. A null data pointer counts as wrong too.
    c.wrong += ok ? 0 : 1;
    ++c.frames;
}

void Report(const char* when, const Counts& c, double seconds, double rss) {
    std::printf(
        "%-6s frames %9llu  lost %6llu  wrong %llu  block ids %u..%u  %7.1f s  %8.0f "
        "frames/s  RSS %7.1f MB\n",
        when, static_cast<unsigned long long>(c.frames), static_cast<unsigned long long>(c.lost),
        static_cast<unsigned long long>(c.wrong), c.firstBlockId, c.lastBlockId, seconds,
        seconds > 0 ? c.frames / seconds : 0.0, rss);
    // Flushed so that progress shows during a long run even when stdout is a pipe or a file.
    std::fflush(stdout);
}

// Plugs in the simulated camera, captures until `o.frames` frames have been consumed and returns 0
// when the goal is met, 1 otherwise. Both modes share Consume and `after`; they differ only in how
// a frame reaches the consumer.
int Soak(const Options& o) {
    constexpr uint32_t kSerial = 19000001;
    Orlex::Simulation::CameraSpec spec;
    spec.serialNumber = kSerial;
    spec.width = o.width;
    spec.height = o.height;
    spec.isColor = false;
    spec.modelName = "Orlex Sim soak";
    spec.frameRate = o.rate;
    spec.pacing = Orlex::Simulation::StreamPacing::FrameRate;
    // The camera must be on the simulated bus before the lookup by serial number below.
    Orlex::Simulation::PlugCamera(spec);

    M::ManagedBusManager bus;
    M::ManagedCamera camera;
    camera.Connect(bus.GetCameraFromSerialNumber(kSerial));
    // Reads the current configuration and changes three settings, so the others go back as they
    // were.
    M::OrxConfig config = camera.GetConfiguration();
    config.grabMode(M::GrabMode::BufferFrames);
    config.numBuffers(o.buffers);
    config.grabTimeout(5000);
    camera.SetConfiguration(config);
    std::printf("%llu frames of %u x %u mono at %g frames/s, BufferFrames with %u buffers, %s\n",
                static_cast<unsigned long long>(o.frames), o.width, o.height, o.rate, o.buffers,
                o.callback ? "callback into a queue" : "polling");

    Counts c;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double rssStart = 0, rssTenth = 0;
    // Called after each consumed frame with the count so far; it samples memory at the first frame
    // and at each tenth.
    const auto after = [&](uint64_t done) {
        // At least 1, so that a run of fewer than 10 frames does not divide by zero in the modulo
        // below.
        const uint64_t tenth = std::max<uint64_t>(1, o.frames / 10);
        if (done == 1) {
            rssStart = ResidentMB();
            Report("start", c, elapsed(), rssStart);
        } else if (done % tenth == 0 && done < o.frames) {
            const double rss = ResidentMB();
            if (done == tenth) {
                // The baseline for growth, taken after the early allocations. Below 20 frames a
                // tenth is 1, the branch for the first frame takes it, and this stays 0.
                rssTenth = rss;
            }
            char when[16];
            std::snprintf(when, sizeof when, "%llu%%",
                          static_cast<unsigned long long>(done * 100 / o.frames));
            Report(when, c, elapsed(), rss);
        }
    };

    if (!o.callback) {
        // One image object serves the whole loop.
        M::ManagedImage image;
        camera.StartCapture();
        while (c.frames < o.frames) {
            camera.RetrieveBuffer(image);
            Consume(image, c);
            after(c.frames);
        }
        camera.StopCapture();
    } else {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::unique_ptr<M::ManagedImage>> queue;
        uint64_t queueFull = 0;
        bool stop = false;
        camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
            {
                // Held only for the checks, so the consumer can take frames while the pixels are
                // being copied below.
                std::lock_guard lock(mutex);
                if (stop) {
                    return;
                }
                // The limit keeps a slow consumer from turning into memory growth: the frame is
                // dropped and counted instead.
                if (queue.size() >= o.buffers) {
                    ++queueFull;  // lost: its block id leaves a gap
                    return;
                }
            }
            auto copy = std::make_unique<M::ManagedImage>(*image);
            std::lock_guard lock(mutex);
            queue.push_back(std::move(copy));
            ready.notify_one();
        });
        while (c.frames < o.frames) {
            std::unique_ptr<M::ManagedImage> image;
            {
                std::unique_lock lock(mutex);
                // The predicate covers spurious wakeups and frames queued before the wait began.
                ready.wait(lock, [&] { return !queue.empty(); });
                // Takes ownership out of the queue, so the frame is checked without holding the
                // lock.
                image = std::move(queue.front());
                queue.pop_front();
            }
            Consume(*image, c);
            after(c.frames);
        }
        {
            std::lock_guard lock(mutex);
            // Set before StopCapture so that later callbacks return without copying frames nobody
            // will consume.
            stop = true;
        }
        camera.StopCapture();
        std::printf("frames lost to a full queue: %llu\n",
                    static_cast<unsigned long long>(queueFull));
    }
    const double seconds = elapsed();
    const double rssEnd = ResidentMB();
    Report("end", c, seconds, rssEnd);
    camera.Disconnect();
    // Example: 30 MB at the first frame, 42 at the tenth and 43 at the end give a growth of 1, not
    // 13. Without a sample at the tenth, the first frame is the baseline. Shrinking gives a
    // negative growth, which passes.
    const double growth = rssEnd - (rssTenth > 0 ? rssTenth : rssStart);
    const bool ok = c.lost == 0 && c.wrong == 0 && growth <= o.maxGrowthMB;
    std::printf(
        "%s: %llu lost, %llu wrong, RSS %+.1f MB from the first tenth to the end "
        "(%+.1f MB from the first frame)\n",
        ok ? "goal met" : "goal NOT met", static_cast<unsigned long long>(c.lost),
        static_cast<unsigned long long>(c.wrong), growth, rssEnd - rssStart);
    return ok ? 0 : 1;
}

}  // namespace

// Exit status: 0 for help or a goal met, 1 for a goal missed or an exception, 2 for a bad command
// line.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Tested before the value is required, since help takes none.
        if (arg == "--help" || arg == "-h") {
            return Usage(argv[0], 0);
        }
        if (value == nullptr) {
            return Usage(argv[0], 2);
        }
        ++i;
        // Stays null for an unknown option or mode, which the common check below then rejects.
        char* end = nullptr;
        if (arg == "--frames") {
            o.frames = std::strtoull(value, &end, 10);
        } else if (arg == "--rate") {
            o.rate = std::strtod(value, &end);
        } else if (arg == "--buffers") {
            o.buffers = static_cast<uint32_t>(std::strtoul(value, &end, 10));
        } else if (arg == "--max-growth") {
            o.maxGrowthMB = std::strtod(value, &end);
        } else if (arg == "--size") {
            o.width = static_cast<uint32_t>(std::strtoul(value, &end, 10));
            // For 640x480 the first number stops at the x and the second starts after it. A width
            // alone keeps the current height; "640x" gives a height of 0 and is rejected below.
            if (*end == 'x') {
                o.height = static_cast<uint32_t>(std::strtoul(end + 1, &end, 10));
            }
        } else if (arg == "--mode" &&
                   (std::strcmp(value, "poll") == 0 || std::strcmp(value, "callback") == 0)) {
            o.callback = std::strcmp(value, "callback") == 0;
            // No number is parsed here, so `end` is moved to the end of the text to pass the
            // common check.
            end = const_cast<char*>(value + std::strlen(value));
        }
        // The whole value must have been consumed, so "10k" fails. The negated comparison also
        // rejects a NaN rate.
        if (end == nullptr || end == value || *end != '\0' || o.frames == 0 || o.buffers == 0 ||
            !(o.rate > 0) || o.width == 0 || o.height == 0) {
            std::fprintf(stderr, "orlex-soak: bad %s '%s'\n", arg.c_str(), value);
            return 2;
        }
    }
    try {
        return Soak(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orlex-soak: %s\n", e.what());
        return 1;
    }
}
