// orlex-grab: the main job. Lists the cameras and devices on every bus (plugging a simulated
// camera when there is none, and saying so), connects to a camera, captures frames by polling
// or through the image callback, converts each to BGR, saves every Nth frame and records the
// capture to a video when asked, and ends with a summary of what it did and wrote.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Orlex/BusManager.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "BusReport.h"
#include "Report.h"
#include "tools/common/PropertyText.h"

namespace {

namespace M = OrlexManaged;

// Works on the native enumeration, because PrintDevice takes its description from the native bus
// manager. A value outside the listed ones prints as "unknown".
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

// Copies the four words in order, so that a GUID found through the managed bus manager names the
// same device to the native one.
Orlex::VelGuid ToNative(const M::ManagedVelGuid& g) {
    return Orlex::VelGuid{{g.value0, g.value1, g.value2, g.value3}};
}

// ", IP a.b.c.d, MAC xx:xx:xx:xx:xx:xx" for a GigE device, each where it is known.
std::string NetworkAddresses(const Orlex::DeviceDescription& d) {
    if (d.interfaceType != Orlex::InterfaceType::GigE) {
        return "";
    }
    std::string text;
    // The longest text is the MAC part, 6 characters of label and 17 of address, so 32 bytes hold
    // it with its terminator.
    char part[32];
    const auto& ip = d.ipAddress;
    // An address of all zeros counts as not known and is left out; the MAC address below is
    // treated alike.
    if (ip != std::array<uint8_t, 4>{}) {
        std::snprintf(part, sizeof part, ", IP %u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
        text += part;
    }
    const auto& mac = d.macAddress;
    if (mac != std::array<uint8_t, 6>{}) {
        std::snprintf(part, sizeof part, ", MAC %02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1],
                      mac[2], mac[3], mac[4], mac[5]);
        text += part;
    }
    return text;
}

void PrintDevice(const char* kind, unsigned index, const M::ManagedVelGuid& guid) {
    // The listing reads the transport's description directly from the device library.
    Orlex::BusManager native;
    Orlex::VelGuid g = ToNative(guid);
    Orlex::DeviceDescription d;
    Orlex::Error e = native.GetDeviceDescription(&g, &d);
    // A device whose description fails still gets its line, with the reason, and the listing goes
    // on with the next one.
    if (e != Orlex::ErrorType::Ok) {
        std::printf("  %s %u: (no description: %s)\n", kind, index, e.GetDescription());
        return;
    }
    if (d.isCamera) {
        // The resolution of a camera not yet opened may be unknown (a real camera's).
        std::string resolution = d.sensorResolution;
        // The separating space belongs to the resolution, so when that is empty the colour word
        // follows the comma without a double space.
        resolution += resolution.empty() ? "" : " ";
        std::printf("  %s %u: serial %u, %s, %s %s, %s%s%s\n", kind, index, d.serialNumber,
                    InterfaceName(d.interfaceType), d.vendorName.c_str(), d.modelName.c_str(),
                    resolution.c_str(), d.isColorCamera ? "colour" : "mono",
                    NetworkAddresses(d).c_str());
    } else {
        std::printf("  %s %u: %s, %s %s\n", kind, index, InterfaceName(d.interfaceType),
                    d.vendorName.c_str(), d.modelName.c_str());
    }
}

// The command line after parsing. Where a field is optional, an empty one means that the option
// was not given. ParseOptions needs that difference to refuse --every, --codec, --fps or
// --max-size without the option they belong to, and the place of use supplies the default.
struct Options {
    std::optional<uint32_t> serial;
    uint32_t frames = 100;
    bool callback = false;
    std::string save;  // file name pattern; the frame number goes before the extension
    // Not 0 once parsed, since Keep uses it as a divisor. Unset counts as 1.
    std::optional<uint32_t> every;
    std::string record;
    std::optional<std::string> codec;
    std::optional<uint32_t> maxSizeMB;
    std::optional<double> fps;  // unset: the camera's frame rate, measured from time stamps
    bool verbose = false;
    // One value for two options, so the later of --version and --system wins.
    enum class Report { None, Version, System } report = Report::None;
    bool list = false;   // prints the bus tree instead of capturing
    bool watch = false;  // prints bus events until interrupted instead of capturing
    std::vector<orlex_tools::Setting> settings;  // --set, in the order given
    struct Roi {
        uint32_t x, y, width, height;
    };
    std::optional<Roi> roi;
    std::string roiText;           // as given, for messages
    bool softwareTrigger = false;  // --trigger software
    bool resend = false;           // --resend: a GigE camera's lost packets are asked again
    // When no camera is found: the simulated camera is a GigE camera (--sim-gige) whose path
    // loses this many packets in 1000 (--sim-packet-loss).
    bool simulateGigE = false;
    uint32_t simulatedLoss = 0;
    std::optional<std::string> transports;  // --transport LIST
};

// The frames polling keeps in the camera's buffers, and callback mode in its queue.
constexpr uint32_t kBuffers = 10;
// How long a frame may take, in polling and after a software trigger.
constexpr int32_t kGrabTimeoutMs = 5000;
// The recorder's range of frame rates.
constexpr double kMinFps = 0.001;
// Both limits serve twice: they bound what --fps accepts and they clamp the rate measured from
// time stamps.
constexpr double kMaxFps = 1000.0;

// Returns `status` unchanged so that a caller can print the text and return in one statement. The
// -1 that --help passes tells main to end with exit status 0.
int Usage(const char* argv0, FILE* out, int status) {
    std::fprintf(
        out,
        "usage: %s [--transport LIST] [--serial N] [--frames N] [--mode poll|callback] "
        "[--verbose]\n"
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
        "                Frames are saved as the camera sent them: .raw holds the frame's\n"
        "                bytes unchanged with no header (rows x stride; a colour camera's\n"
        "                Bayer mosaic), .pgm holds grey only (a mono frame as it is, a\n"
        "                colour camera's mosaic as its raw sensor values, not demosaiced)\n"
        "  --every N     with --save: saves every Nth frame (default 1)\n"
        "  --record FILE records the capture into the AVI file FILE (ending in .avi);\n"
        "                FILE and its numbered continuations FILE-0001.avi ... left by\n"
        "                an earlier recording of the same name are replaced: the\n"
        "                continuations are deleted when the recording starts\n"
        "  --fps F       with --record: the recording's frame rate, 0.001 to 1000\n"
        "                (default: the camera's, from the first two frames' time stamps)\n"
        "  --codec C     with --record: raw, mjpeg (default) or h264\n"
        "  --max-size MB with --record: continues the recording in numbered files past\n"
        "                MB megabytes\n"
        "  --set NAME=VALUE\n"
        "                sets a camera property before capturing (repeatable, in order).\n"
        "                NAME: Brightness, AutoExposure, Sharpness, WhiteBalance, Hue,\n"
        "                Saturation, Gamma, Iris, Focus, Zoom, Pan, Tilt, Shutter, Gain,\n"
        "                TriggerMode, TriggerDelay, FrameRate, Temperature, in any case.\n"
        "                VALUE: auto; where the camera has absolute values, a number in\n"
        "                the property's unit or with a unit (Shutter=10ms, Shutter=500us,\n"
        "                Gain=6dB, Gain=6); otherwise a whole number; WhiteBalance=RED,BLUE.\n"
        "                A value switches the property on and to manual. The form is\n"
        "                checked at start; the name's presence, auto support, unit and\n"
        "                range are checked against the camera after connecting, before\n"
        "                capture (status 1). orlex-control props lists them\n"
        "  --roi X,Y,W,H captures the W x H region at column X, row Y of the sensor in\n"
        "                Format7 mode 0 (in the mode's current pixel format); settings the\n"
        "                camera cannot take are refused with the reason before capture\n"
        "  --trigger software\n"
        "                turns the trigger on (mode 0, source 7: software) and fires one\n"
        "                software trigger per frame: before each RetrieveBuffer when\n"
        "                polling; in callback mode after the frame before has arrived\n"
        "                (5 s each at most)\n"
        "                The settings stay on the camera after the run (a simulated\n"
        "                camera ends with the run)\n"
        "  --resend      a GigE camera asks its lost stream packets again (packet\n"
        "                resend); the summary of a GigE camera gives the resends asked\n"
        "                and received and the frames that came incomplete\n"
        "  --sim-gige    the simulated camera plugged when none is found is a GigE camera\n"
        "  --sim-packet-loss N\n"
        "                with --sim-gige: its path loses N in 1000 stream packets\n"
        "                (0-1000), chosen by a fixed seed\n"
        "  --transport LIST\n"
        "                the transports to search, a comma-separated list of sim and\n"
        "                aravis (GigE Vision and USB3 Vision cameras through Aravis,\n"
        "                whose discovery broadcasts on every network interface); the\n"
        "                simulated bus is always on. Default: the environment variable\n"
        "                ORLEX_TRANSPORTS, or only the simulated bus when it is unset\n"
        "  --verbose     errors also show the device library's trace\n"
        "  --version     prints the library's version and ends\n"
        "  --system      prints the host's system information and ends\n"
        "  --list        prints the bus tree (computer, buses, hubs, devices and their\n"
        "                ports) instead of capturing\n"
        "  --watch       prints arrivals, removals and bus resets as they happen, until\n"
        "                SIGINT or SIGTERM, instead of capturing\n"
        "SIGINT (Ctrl-C) or SIGTERM stops the capture: the recording is finished, the\n"
        "summary printed, and the exit status is 128 + the signal's number; a second\n"
        "signal ends the program at once. Errors end it with status 1, bad options\n"
        "with status 2.\n",
        argv0);
    return status;
}

// A whole decimal number in [0, 2^32).
std::optional<uint32_t> ParseCount(const char* text) {
    // A null pointer is what ParseOptions passes when an option is the last word of the command
    // line. A leading minus is refused here because strtoull would accept it and wrap the value
    // round.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // `end` must have reached the terminator, so "12x" is refused. 4294967295 is the largest
    // number taken.
    if (errno != 0 || *end != '\0' || v > 0xffffffffull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

std::string LowerExtension(const std::string& name) {
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    // A dot before the last slash belongs to a directory: "run.1/frame" has no extension, while
    // "run.1/Frame.PNG" gives ".png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string ext = name.substr(dot);
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

// The extensions ManagedImage::Save writes.
bool SavableExtension(const std::string& ext) {
    // The comparison is exact and the list is in lower case, so the caller passes the result of
    // LowerExtension. The usage text and the error message of --save repeat this list and have to
    // change with it.
    static const char* const kExtensions[] = {".pgm", ".ppm", ".bmp",  ".jpg", ".jpeg", ".jp2",
                                              ".j2k", ".tif", ".tiff", ".png", ".raw"};
    for (const char* e : kExtensions) {
        if (ext == e) {
            return true;
        }
    }
    return false;
}

// Draws "[#####     ]  45/100" in place, when the output is a terminal.
class Progress {
  public:
    // Whether output is a terminal is asked once. Into a file or a pipe no bar is drawn, which
    // keeps carriage returns out of logs.
    explicit Progress(uint32_t total) : m_total(total), m_tty(::isatty(STDOUT_FILENO) == 1) {}
    void Show(uint32_t done) {
        if (!m_tty || m_total == 0) {
            return;
        }
        constexpr int kWidth = 40;
        // Widened to 64 bits because `done` times 40 passes 32 bits from about 107 million frames
        // on. For 45 of 100 frames it gives 18 filled cells.
        const int filled = static_cast<int>(uint64_t(done) * kWidth / m_total);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) {
            bar[i] = i < filled ? '#' : ' ';
        }
        bar[kWidth] = '\0';
        std::printf("\r  [%s] %u/%u", bar, done, m_total);
        // The bar ends without a newline, so it could stay in the output buffer if it were not
        // flushed.
        std::fflush(stdout);
    }
    void Done() {
        // Ends the bar's line under the same conditions as Show draws it, so that the next message
        // starts on a fresh line.
        if (m_tty && m_total != 0) {
            std::printf("\n");
        }
    }

  private:
    uint32_t m_total;
    bool m_tty;
};

// SIGINT and SIGTERM are blocked in every thread (main blocks them before the library starts
// any) and taken by one watcher thread with sigtimedwait, so no handler runs inside the
// library. The first one asks the capture to stop; a second one ends the process at once.
class SignalWatcher {
  public:
    // The one definition of the watched signals, used both by main to block them and by the
    // watcher to wait for them. The two must match: a signal that is waited for but not blocked
    // could be delivered in the ordinary way instead.
    static sigset_t Signals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        return set;
    }

    // `onStop` runs on the watcher thread after the first signal.
    explicit SignalWatcher(std::function<void()> onStop)
        : m_onStop(std::move(onStop)), m_thread([this] { Watch(); }) {}
    // The watcher sees the flag after its current wait, at most about 50 ms later. It must not run
    // on the watcher thread, which cannot join itself.
    ~SignalWatcher() {
        m_quit = true;
        m_thread.join();
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The signal that asked to stop, or 0.
    int Received() const { return m_signal.load(); }
    // Waits for a hook that is running, because Watch holds the same mutex during the call. Once
    // OnStop(nullptr) has returned, the variables the old hook captured may therefore be
    // destroyed. For the same reason a hook must not call OnStop itself: the mutex is not
    // recursive.
    void OnStop(std::function<void()> onStop) {
        std::lock_guard lock(m_mutex);
        m_onStop = std::move(onStop);
    }

  private:
    void Watch() {
        const sigset_t set = Signals();
        // The wait ends every 50 ms so that `m_quit` is looked at even when no signal comes.
        const timespec tick{0, 50'000'000};
        while (!m_quit) {
            const int sig = ::sigtimedwait(&set, nullptr, &tick);
            // A timeout returns -1, which leads back to the test of `m_quit`.
            if (sig <= 0) {
                continue;
            }
            // The first signal is remembered in `m_signal`, so a value other than 0 means this one
            // is the second. The default action takes effect only once the signal is unblocked in
            // this thread, hence the three steps in this order.
            if (m_signal.load() != 0) {
                // The second signal: its default action, which ends the process.
                std::signal(sig, SIG_DFL);
                ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                ::raise(sig);
                continue;
            }
            // Stored before the hook is called and outside the lock. Code that installs a hook and
            // then looks at Received() therefore misses nothing: either the new hook is called or
            // Received() already gives the signal.
            m_signal = sig;
            std::lock_guard lock(m_mutex);
            if (m_onStop) {
                m_onStop();
            }
        }
    }

    std::mutex m_mutex;
    std::function<void()> m_onStop;
    // 0 means none yet, as signal numbers are positive.
    std::atomic<int> m_signal{0};
    std::atomic<bool> m_quit{false};
    // Declared last because members are initialised in order of declaration: the thread starts at
    // once and uses the mutex, the hook and both flags.
    std::thread m_thread;
};

// What the capture loop collects; filled on one thread at a time.
struct Tally {
    uint32_t frames = 0;
    uint32_t saved = 0;
    std::string firstSaved, lastSaved;
    uint32_t recorded = 0;
    // The block ids, the arrival times and the frame size mean something only when `frames` is
    // above 0.
    uint32_t firstBlockId = 0;
    uint32_t lastBlockId = 0;
    std::chrono::steady_clock::time_point firstArrival, lastArrival;
    double brightnessSum = 0;     // sum of the frames' mean BGR values
    uint32_t rows = 0, cols = 0;  // the last frame's size
    uint32_t incomplete = 0;      // frames whose received size fell short of their size
    uint64_t missingBytes = 0;    // the bytes they lacked
};

// The file name of frame `n` under the --save pattern.
std::string FrameFileName(const std::string& pattern, uint32_t n) {
    // Six digits are a minimum, so names sort by number up to frame 999999 and grow longer after
    // that. The buffer holds a dash and the ten digits of the largest 32-bit number.
    char number[16];
    std::snprintf(number, sizeof number, "-%06u", n);
    const auto slash = pattern.rfind('/');
    const auto dot = pattern.rfind('.');
    // With no extension in the last path component the number goes at the end. Otherwise it goes
    // before the dot: "out/frame.png" and 50 give "out/frame-000050.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return pattern + number;
    }
    return pattern.substr(0, dot) + number + pattern.substr(dot);
}

// A recording's k-th file: the name itself, then "name-0001.avi", "name-0002.avi", ...
std::string RecordedFileName(const std::string& name, size_t k) {
    if (k == 0) {
        return name;
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%04zu", k);
    const auto dot = name.rfind('.');  // the name ends in .avi
    // For "run.avi" and k = 2 this gives "run-0002.avi". The position of the dot is used
    // unchecked, so the name must contain one.
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// The files a recording wrote: the name, then its numbered continuations.
std::vector<std::string> RecordedFiles(const std::string& name) {
    std::vector<std::string> files;
    // Counts up until a file is missing. Continuations left by an earlier, longer recording would
    // be counted too, which is why Open deletes them.
    for (size_t k = 0;; ++k) {
        const std::string file = RecordedFileName(name, k);
        if (::access(file.c_str(), F_OK) != 0) {
            return files;
        }
        files.push_back(file);
    }
}

// Deletes the numbered continuations an earlier recording of `name` left ("name-0001.avi" and
// on, any count of digits), so that the files of this recording are the only ones under the
// name. Returns how many went.
uint32_t RemoveStaleContinuations(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path path(name);
    // For "out/run.avi" the parts are "run-", ".avi" and "out". Then run-0001.avi and
    // run-00012.avi are deleted, while run-1.avi with too few digits, run-00a1.avi and
    // run-0000.avi stay, and so does run.avi itself.
    const std::string stem = path.stem().string() + "-";
    const std::string ext = path.extension().string();
    // A bare file name has an empty parent path, which cannot be opened as a directory.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    uint32_t removed = 0;
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception, and the count stays 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string file = entry.path().filename().string();
        // The length test comes first: it guarantees room for the stem, four digits and the
        // extension, so the subtractions that follow cannot go below zero.
        if (file.size() < stem.size() + 4 + ext.size() || file.compare(0, stem.size(), stem) != 0 ||
            file.compare(file.size() - ext.size(), ext.size(), ext) != 0) {
            continue;
        }
        const std::string digits = file.substr(stem.size(), file.size() - stem.size() - ext.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos ||
            std::strtoull(digits.c_str(), nullptr, 10) == 0) {
            continue;
        }
        // A file that cannot be deleted is not counted, and the loop goes on.
        if (fs::remove(entry.path(), ec)) {
            ++removed;
        }
    }
    return removed;
}

// The recording: opened at the start with --fps, otherwise at the second frame with the
// camera's frame rate from the two frames' time stamps (the first frame waits in a copy).
class Recording {
  public:
    // Keeps a reference to `options`, which must therefore outlive the recording. The size limit
    // is set first because Open may follow at once.
    explicit Recording(const Options& options) : m_options(options) {
        m_recorder.SetMaximumAVISize(options.maxSizeMB.value_or(0));
        if (options.fps) {
            Open(*options.fps);
        } else {
            // A bad place fails now, not after the first frames.
            std::string dir = std::filesystem::path(options.record).parent_path().string();
            // A name without a directory part is written to the current directory.
            if (dir.empty()) {
                dir = ".";
            }
            // Creating a file in a directory takes both the write and the search permission.
            if (::access(dir.c_str(), W_OK | X_OK) != 0) {
                throw std::runtime_error("Cannot record '" + options.record +
                                         "': " + std::strerror(errno));
            }
        }
    }

    // Without --fps the first call only stores a copy, because polling reuses its image object for
    // the next frame. The second call measures the rate, opens the file and writes both frames in
    // order. From then on each call writes its own frame.
    void Append(M::ManagedImage& frame) {
        if (!m_open) {
            if (!m_first) {
                m_first = std::make_unique<M::ManagedImage>(frame);
                return;
            }
            Open(RateBetween(*m_first, frame));
            AppendOpen(*m_first);
            m_first.reset();
        }
        AppendOpen(frame);
    }

    // Finishes the file (a single frame waiting is recorded at 15 frames/s first) and returns
    // the files of this recording.
    std::vector<std::string> Close() {
        // Reached with a waiting frame when the capture ended after one frame, so there is no
        // second time stamp to measure a rate from.
        if (!m_open && m_first) {
            Open(15.0);
            AppendOpen(*m_first);
            m_first.reset();
        }
        if (m_open) {
            // Cleared before the file is closed, so a second Close() finds nothing to do and
            // returns an empty list.
            m_open = false;
            m_recorder.AVIClose();
            // The names come from the disk, since the size limit can have spread the recording
            // over several files.
            return RecordedFiles(m_options.record);
        }
        return {};
    }

    // Counts the frames handed to the recorder. One still waiting for its successor is not
    // included until Close() writes it.
    uint32_t Frames() const { return m_frames; }
    double Rate() const { return m_rate; }
    uint32_t StaleRemoved() const { return m_staleRemoved; }

  private:
    // Frames per second from two frames' time stamps; a whole rate or an NTSC one (N * 1000 /
    // 1001) when within 0.1 % of it, which the microsecond stamps cannot tell apart. 15 when
    // the stamps give none.
    static double RateBetween(const M::ManagedImage& a, const M::ManagedImage& b) {
        const M::TimeStamp ta = a.timeStamp(), tb = b.timeStamp();
        // The microseconds may go down while the seconds go up, and the signed sum handles that:
        // from 10 s 990000 to 11 s 23333 it is 1 - 0.966667 = 0.033333 s.
        const double seconds = double(tb.seconds() - ta.seconds()) +
                               (double(tb.microSeconds()) - double(ta.microSeconds())) * 1e-6;
        // Dividing by the difference of block ids keeps the rate right when frames between the two
        // were lost: ids 7 and 9 taken 0.1 s apart give 20 frames/s, not 10. Unsigned subtraction
        // also holds when the id wraps round.
        const uint32_t frames = b.blockId() - a.blockId();
        // Equal or backward time stamps and equal ids would give an infinite, negative or zero
        // rate.
        if (!(seconds > 0) || frames == 0) {
            return 15.0;
        }
        double rate = frames / seconds;
        for (const double nice : {std::round(rate), std::round(rate * 1.001) / 1.001}) {
            // One frame in 0.033333 s gives 30.0003, which is within 0.03 of 30 and becomes 30. A
            // rate below 0.5 rounds to 0, and the test for a positive candidate keeps it as
            // measured.
            if (nice > 0 && std::abs(rate - nice) <= 1e-3 * nice) {
                rate = nice;
                break;
            }
        }
        return std::clamp(rate, kMinFps, kMaxFps);
    }

    void Open(double rate) {
        const std::string& name = m_options.record;
        // PrintSummary repeats this default when it names the codec, so the two must change
        // together.
        const std::string codec = m_options.codec.value_or("mjpeg");
        const float f = static_cast<float>(rate);
        if (codec == "raw") {
            M::AviOption o;
            o.frameRate(f);
            m_recorder.AVIOpen(name, o);
        } else if (codec == "h264") {
            M::H264Option o;
            o.frameRate(f);
            o.bitrate(4000000);
            m_recorder.AVIOpen(name, o);
        } else {
            M::MJPGOption o;
            o.frameRate(f);
            o.quality(85);
            m_recorder.AVIOpen(name, o);
        }
        // Reached only when AVIOpen has returned. If it throws, the recording still counts as
        // closed and the continuations of the earlier one have not been touched.
        m_open = true;
        m_rate = rate;
        m_staleRemoved = RemoveStaleContinuations(name);
    }

    void AppendOpen(M::ManagedImage& frame) {
        m_recorder.AVIAppend(frame);
        ++m_frames;
    }

    const Options& m_options;
    M::ManagedAVIRecorder m_recorder;
    bool m_open = false;
    std::unique_ptr<M::ManagedImage> m_first;
    uint32_t m_frames = 0;
    double m_rate = 0;
    uint32_t m_staleRemoved = 0;
};

// Saves and records the raw frame as the options ask.
void Keep(M::ManagedImage& raw, const Options& options, Recording* recording, Tally& tally) {
    // At this point `tally.frames` is the zero-based index of this frame, because Account raises
    // it afterwards. With --every 3 the frames 0, 3 and 6 are saved, so the first frame is saved
    // whatever the interval.
    if (!options.save.empty() && tally.frames % options.every.value_or(1) == 0) {
        const std::string name = FrameFileName(options.save, tally.frames);
        raw.Save(name);
        if (tally.saved == 0) {
            tally.firstSaved = name;
        }
        tally.lastSaved = name;
        ++tally.saved;
    }
    // The recording takes each frame that comes here; --every thins out the saved files only.
    if (recording != nullptr) {
        recording->Append(raw);
    }
}

using Clock = std::chrono::steady_clock;

// Converts `raw`, which reached the program at `arrival`, to BGR into `bgr` and adds it to the
// tally.
void Account(M::ManagedImage& raw, Clock::time_point arrival, M::ManagedImage& bgr, Tally& tally) {
    // The comparison also guards the unsigned subtraction below, which would wrap if more had been
    // received than expected.
    if (raw.receivedDataSize() < raw.dataSize()) {
        ++tally.incomplete;
        tally.missingBytes += raw.dataSize() - raw.receivedDataSize();
    }
    raw.Convert(M::PixelFormat::PixelFormatBgr, bgr);
    const uint8_t* p = bgr.data();
    const uint32_t rows = bgr.rows(), cols = bgr.cols(), stride = bgr.stride();
    uint64_t sum = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        // Rows are found by the stride because it may be larger than the three bytes per pixel
        // that are summed. Adding the padding would distort the mean.
        const uint8_t* row = p + static_cast<size_t>(r) * stride;
        for (uint32_t i = 0; i < cols * 3; ++i) {
            sum += row[i];
        }
    }
    const double pixels = double(rows) * cols * 3;
    // Adds this frame's own mean, so each frame has the same weight in the summary whatever its
    // size. An empty image adds 0 instead of dividing by zero.
    tally.brightnessSum += pixels > 0 ? double(sum) / pixels : 0.0;
    // The count is still that of the frames before this one, so this holds for the first frame
    // alone.
    if (tally.frames == 0) {
        tally.firstBlockId = raw.blockId();
        tally.firstArrival = arrival;
    }
    tally.lastBlockId = raw.blockId();
    tally.lastArrival = arrival;
    tally.rows = raw.rows();
    tally.cols = raw.cols();
    // Raised last, because the test for the first frame above and the index that Keep uses both
    // depend on the old value.
    ++tally.frames;
}

void PrintSummary(const Options& options, const Tally& tally, const Recording* recording,
                  const std::vector<std::string>& files) {
    // Block ids count every frame the camera sent, so the gaps are the frames lost.
    const uint32_t sent = tally.frames == 0 ? 0 : tally.lastBlockId - tally.firstBlockId + 1;
    // The rate over the intervals between the first and the last frame.
    const double span =
        std::chrono::duration<double>(tally.lastArrival - tally.firstArrival).count();
    std::printf("Summary:\n");
    std::printf("  frames:          %u\n", tally.frames);
    if (tally.frames > 0) {
        std::printf("  frame size:      %u x %u\n", tally.cols, tally.rows);
    }
    // n frames span n - 1 intervals: 101 frames whose arrivals lie 5 s apart from first to last
    // make 20 frames/s.
    if (tally.frames >= 2 && span > 0) {
        std::printf("  frame rate:      %.1f frames/s\n", (tally.frames - 1) / span);
    } else {
        std::printf("  frame rate:      n/a (fewer than two frames)\n");
    }
    // With ids 10 to 15 and 4 frames taken, 6 were sent and 2 are reported. Frames lost before the
    // first or after the last one taken leave no gap and are not counted.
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
    if (recording != nullptr) {
        std::printf("  recorded:        %u frames (%s) at %g frames/s into %zu file(s):\n",
                    recording->Frames(), options.codec.value_or("mjpeg").c_str(), recording->Rate(),
                    files.size());
        for (const std::string& file : files) {
            std::printf("                   %s\n", file.c_str());
        }
        if (recording->StaleRemoved() > 0) {
            std::printf("  removed:         %u numbered file(s) of an earlier recording\n",
                        recording->StaleRemoved());
        }
    }
}

// Why the camera refuses `settings` in Format7 mode `info`, from its steps and sizes; empty when
// these do not say.
std::string Format7Refusal(const M::Format7ImageSettings& settings, const M::Format7Info& info) {
    std::string why;
    // Joins the reasons with "; ", so a region that breaks several rules is explained in one
    // message.
    const auto add = [&why](const std::string& reason) {
        why += (why.empty() ? "" : "; ") + reason;
    };
    const struct {
        const char* name;
        uint32_t value, step;
    } steps[] = {{"X", settings.offsetX(), info.offsetHStepSize()},
                 {"Y", settings.offsetY(), info.offsetVStepSize()},
                 {"W", settings.width(), info.imageHStepSize()},
                 {"H", settings.height(), info.imageVStepSize()}};
    for (const auto& s : steps) {
        // The test of the step also keeps a step of 0 away from the modulo. An X of 5 with step 2
        // gives "X 5 is not a multiple of 2".
        if (s.step > 1 && s.value % s.step != 0) {
            add(std::string(s.name) + " " + std::to_string(s.value) + " is not a multiple of " +
                std::to_string(s.step));
        }
    }
    // Summed in 64 bits, since the values come straight from the command line: 4294967295 + 2
    // would wrap to 1 and seem to fit.
    if (uint64_t(settings.offsetX()) + settings.width() > info.maxWidth()) {
        add("X + W is " + std::to_string(uint64_t(settings.offsetX()) + settings.width()) +
            ", past the width " + std::to_string(info.maxWidth()));
    }
    if (uint64_t(settings.offsetY()) + settings.height() > info.maxHeight()) {
        add("Y + H is " + std::to_string(uint64_t(settings.offsetY()) + settings.height()) +
            ", past the height " + std::to_string(info.maxHeight()));
    }
    return why;
}

// Sets the region of --roi in Format7 mode 0, after the camera has judged it.
void SetRegion(M::ManagedCamera& camera, const Options& options) {
    const std::string what = "--roi " + options.roiText + ": ";
    bool supported = false;
    const M::Format7Info info = camera.GetFormat7Info(M::Mode::Mode0, supported);
    if (!supported) {
        throw std::runtime_error(what + "the camera has no Format7 mode 0");
    }
    // The pixel format the mode has now, or the first it offers when the camera is in a
    // fixed video mode.
    M::PixelFormat format{};
    M::VideoMode videoMode{};
    M::FrameRate frameRate{};
    camera.GetVideoModeAndFrameRate(videoMode, frameRate);
    // Only in Format7 does the camera have a current Format7 pixel format to keep.
    if (videoMode == M::VideoMode::VideoModeFormat7) {
        M::Format7ImageSettings current;
        uint32_t packetSize = 0;
        float percent = 0;
        camera.GetFormat7Configuration(current, packetSize, percent);
        format = current.pixelFormat();
    } else {
        // Goes from the highest bit down and takes the first one set, so a field of 0x00C00000
        // gives 0x00800000. The loop ends when the bit is shifted out. If no bit is set, the
        // format stays 0 and the validation below judges it.
        for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
            if (info.pixelFormatBitField() & bit) {
                format = static_cast<M::PixelFormat>(bit);
                break;
            }
        }
    }
    M::Format7ImageSettings settings;
    settings.mode(M::Mode::Mode0);
    settings.offsetX(options.roi->x);
    settings.offsetY(options.roi->y);
    settings.width(options.roi->width);
    settings.height(options.roi->height);
    settings.pixelFormat(format);
    bool valid = false;
    // Validation does two jobs: it refuses the region before anything on the camera changes, and
    // it supplies the packet size that the configuration call needs.
    const M::Format7PacketInfo packet = camera.ValidateFormat7Settings(settings, valid);
    if (!valid) {
        // Worked out here from the mode's limits, because the validation gives just a yes or no.
        // It is empty when none of these limits is broken, and the message then says so.
        const std::string why = Format7Refusal(settings, info);
        throw std::runtime_error(what + "the camera cannot take this region of its " +
                                 std::to_string(info.maxWidth()) + " x " +
                                 std::to_string(info.maxHeight()) + " sensor (" +
                                 (why.empty() ? std::string("it does not say why") : why) + ")");
    }
    camera.SetFormat7Configuration(settings, packet.recommendedBytesPerPacket());
    std::printf("Region: %u x %u at column %u, row %u (Format7 mode 0).\n", settings.width(),
                settings.height(), settings.offsetX(), settings.offsetY());
}

// Sets the region of --roi on a GigE camera through its image settings, in its pixel format.
void SetGigERegion(M::ManagedGigECamera& camera, const Options& options) {
    const M::GigEImageSettingsInfo info = camera.GetGigEImageSettingsInfo();
    // Starts from the current settings, so whatever the region does not name stays as it was.
    M::GigEImageSettings settings = camera.GetGigEImageSettings();
    settings.offsetX(options.roi->x);
    settings.offsetY(options.roi->y);
    settings.width(options.roi->width);
    settings.height(options.roi->height);
    try {
        // Here the refusal comes as an exception rather than a flag. It is thrown on with the
        // region and the sensor size added, and as a runtime_error it reaches main's second
        // handler, which prints the message alone.
        camera.SetGigEImageSettings(settings);
    } catch (const M::OrxException& e) {
        throw std::runtime_error("--roi " + options.roiText +
                                 ": the camera cannot take this region of its " +
                                 std::to_string(info.maxWidth()) + " x " +
                                 std::to_string(info.maxHeight()) + " sensor (" + e.what() + ")");
    }
    std::printf("Region: %u x %u at column %u, row %u (GigE image settings).\n", settings.width(),
                settings.height(), settings.offsetX(), settings.offsetY());
}

// Applies --roi, --set and --trigger before capture, each checked against what the camera
// reports, in that order (a region can change the frame rate the settings see). `gige` is the
// camera when it is a GigE camera.
void ApplyControls(M::ManagedCameraBase& camera, M::ManagedGigECamera* gige,
                   const Options& options) {
    if (options.roi && gige != nullptr) {
        SetGigERegion(*gige, options);
    } else if (options.roi) {
        // The cast relies on Grab, which creates a ManagedCamera whenever it leaves `gige` null.
        SetRegion(static_cast<M::ManagedCamera&>(camera), options);
    }
    if (gige != nullptr && options.resend) {
        M::GigEConfig config;
        config.enablePacketResend(true);
        gige->SetGigEConfig(config);
        std::printf("Packet resend: on.\n");
    }
    for (const orlex_tools::Setting& setting : options.settings) {
        const M::CameraPropertyInfo info = camera.GetPropertyInfo(setting.type);
        // A property the camera lacks is not read; MakeProperty gets a blank one of that type
        // together with the info that says so.
        const M::CameraProperty current =
            info.present() ? camera.GetProperty(setting.type) : M::CameraProperty(setting.type);
        std::string error;
        const auto property = orlex_tools::MakeProperty(setting, info, current, error);
        if (!property) {
            throw std::runtime_error("--set " + error);
        }
        camera.SetProperty(*property);
        // The value is read back from the camera, so the line shows what it holds now, which may
        // differ from what was asked for.
        std::printf("Set %s = %s.\n", orlex_tools::PropertyName(setting.type),
                    orlex_tools::DescribeValue(camera.GetProperty(setting.type), info).c_str());
    }
    if (options.softwareTrigger) {
        const M::TriggerModeInfo info = camera.GetTriggerModeInfo();
        // Bit 0 of the mask stands for mode 0, the mode set below.
        if (!info.present() || !info.softwareTriggerSupported() || (info.modeMask() & 1u) == 0) {
            throw std::runtime_error("--trigger software: the camera has no software trigger");
        }
        // Read first and then changed, so the trigger's other fields keep their values.
        M::TriggerMode trigger = camera.GetTriggerMode();
        trigger.onOff(true);
        trigger.mode(0);
        trigger.source(7);
        camera.SetTriggerMode(trigger);
        std::printf("Trigger: on, mode 0, software; one trigger per frame.\n");
    }
}

// Captures as the options ask; returns the signal that stopped it, or 0.
int Grab(M::ManagedBusManager& bus, const Options& options, SignalWatcher& signals) {
    // Shared with the image callback and the signal watcher, so declared before the camera
    // that calls the callback until it is stopped.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;  // a signal, the last frame or a failure ends the capture
    // Callback mode: the frames to process, with the times they arrived.
    std::deque<std::pair<std::unique_ptr<M::ManagedImage>, Clock::time_point>> queue;
    // The first failure from either thread. It is kept rather than thrown at once so that the
    // capture is stopped before the stack unwinds, and rethrown further down.
    std::exception_ptr failure;

    const M::ManagedVelGuid guid =
        options.serial ? bus.GetCameraFromSerialNumber(*options.serial) : bus.GetCameraFromIndex(0);
    // A GigE camera is reached through a GigE camera object, every other one through a camera
    // object.
    std::unique_ptr<M::ManagedCameraBase> owned;
    M::ManagedGigECamera* gige = nullptr;
    // The type is asked of the bus because the kind of camera object must be settled before
    // connecting. `gige` is a second view of the object that `owned` holds and is null for other
    // cameras.
    if (bus.GetInterfaceTypeFromGuid(guid) == M::InterfaceType::GigE) {
        auto g = std::make_unique<M::ManagedGigECamera>();
        gige = g.get();
        owned = std::move(g);
    } else {
        owned = std::make_unique<M::ManagedCamera>();
    }
    M::ManagedCameraBase& camera = *owned;
    camera.Connect(guid);
    if (gige != nullptr) {
        camera.ResetStats();  // the packet counts are this capture's
    }
    const M::CameraInfo info = camera.GetCameraInfo();
    std::printf("Capturing %u frame(s) from %s %s (serial %u) by %s:\n", options.frames,
                info.vendorName().c_str(), info.modelName().c_str(), info.serialNumber(),
                options.callback ? "callback" : "polling");

    ApplyControls(camera, gige, options);

    M::OrxConfig config = camera.GetConfiguration();
    config.grabMode(M::GrabMode::BufferFrames);
    config.numBuffers(kBuffers);
    config.grabTimeout(kGrabTimeoutMs);
    camera.SetConfiguration(config);

    std::unique_ptr<Recording> recording;
    if (!options.record.empty()) {
        // Made after ApplyControls, so a refused region or property ends the run before an earlier
        // recording of the same name is replaced, and before StartCapture, so a bad path fails
        // before the first frame.
        recording = std::make_unique<Recording>(options);
    }

    Progress progress(options.frames);
    Tally tally;
    // The watcher wakes this capture until Grab returns or throws.
    struct StopHook {
        SignalWatcher& signals;
        // Locals are destroyed in reverse order, so this removes the hook before the mutex, the
        // condition variable and the flag it captures are gone.
        ~StopHook() { signals.OnStop(nullptr); }
    } hook{signals};
    signals.OnStop([&] {
        // `stop` changes under the lock, so it cannot change between a waiter's test and its going
        // to sleep. The wake-up would otherwise be lost.
        std::lock_guard lock(mutex);
        stop = true;
        wake.notify_all();
    });
    if (signals.Received() != 0) {  // a signal before the hook was set
        std::lock_guard lock(mutex);
        stop = true;
    }
    if (!options.callback) {
        M::ManagedImage raw;
        M::ManagedImage bgr;
        camera.StartCapture();
        try {
            // Polling looks at the signal between frames. One that arrives during RetrieveBuffer
            // takes effect when that call returns, at the latest after the grab timeout.
            while (tally.frames < options.frames && signals.Received() == 0) {
                if (options.softwareTrigger) {
                    // Fired before the wait, since in software trigger mode the buffer would
                    // otherwise have nothing to wait for.
                    camera.FireSoftwareTrigger(false);
                }
                camera.RetrieveBuffer(raw);
                // Taken before saving and converting, so that slow disk writes do not count as
                // part of this frame's arrival.
                const Clock::time_point arrival = Clock::now();
                // Keep comes before Account because it needs the index of this frame, which
                // Account moves on.
                Keep(raw, options, recording.get(), tally);
                Account(raw, arrival, bgr, tally);
                progress.Show(tally.frames);
            }
        } catch (...) {
            // Caught so that StopCapture below runs on this path as well.
            failure = std::current_exception();
        }
    } else {
        // The callback only copies each frame into a queue of as many frames as polling has
        // buffers; this thread saves, records and converts them, so that a slow save never
        // holds up the stream. A frame that finds the queue full is lost, as in polling, and
        // its block id leaves a gap that the summary counts.
        camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
            {
                // The lock covers only this test. It is released before the image is copied, so
                // that the main thread can take frames meanwhile.
                std::lock_guard lock(mutex);
                if (stop || queue.size() >= kBuffers) {
                    return;
                }
            }
            try {
                // The arrival time travels with the frame, because the main thread may process it
                // much later.
                const Clock::time_point arrival = Clock::now();
                auto copy = std::make_unique<M::ManagedImage>(*image);
                std::lock_guard lock(mutex);
                queue.emplace_back(std::move(copy), arrival);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) {
                    // The exception is handed to the main thread instead of leaving the callback.
                    // An earlier failure is kept, as it is the likelier cause.
                    failure = std::current_exception();
                }
                stop = true;
            }
            wake.notify_all();
        });
        M::ManagedImage bgr;
        try {
            while (tally.frames < options.frames) {
                std::pair<std::unique_ptr<M::ManagedImage>, Clock::time_point> frame;
                // With the software trigger, one trigger at a time: the next goes when the
                // frame before has been taken from the queue.
                if (options.softwareTrigger) {
                    camera.FireSoftwareTrigger(false);
                }
                {
                    std::unique_lock lock(mutex);
                    const auto ready = [&] { return stop || !queue.empty(); };
                    if (!options.softwareTrigger) {
                        // This wait has no limit of its own: a frame, a signal or a failure in the
                        // callback ends it.
                        wake.wait(lock, ready);
                    } else if (!wake.wait_for(lock, std::chrono::milliseconds(kGrabTimeoutMs),
                                              ready)) {
                        throw std::runtime_error("no frame came within 5 s of a software trigger");
                    }
                    // Stopping goes before frames still waiting: they are neither saved nor
                    // counted, and as the last block id does not move on, they do not show up as
                    // dropped either.
                    if (stop) {
                        break;
                    }
                    // Moved out under the lock and processed after it is released, so the callback
                    // can queue new frames during a slow save.
                    frame = std::move(queue.front());
                    queue.pop_front();
                }
                Keep(*frame.first, options, recording.get(), tally);
                Account(*frame.first, frame.second, bgr, tally);
                progress.Show(tally.frames);
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            // A failure from the callback may already be stored and is not overwritten.
            if (!failure) {
                failure = std::current_exception();
            }
        }
        std::lock_guard lock(mutex);
        // Set before StopCapture, so that callbacks still arriving return at once instead of
        // filling the queue.
        stop = true;
    }
    progress.Done();
    // Stopping waits for a callback in progress; from then on the tally is this thread's.
    try {
        camera.StopCapture();
    } catch (...) {
        // An error from stopping is reported only when nothing failed before it.
        if (!failure) {
            failure = std::current_exception();
        }
    }
    std::vector<std::string> files;
    if (recording && !failure) {
        // Closed after the capture has stopped and only on success. This is also where a single
        // waiting frame is written, so it must come before the summary reads the frame count.
        files = recording->Close();
    }
    if (failure) {
        std::rethrow_exception(failure);  // the recording finishes as it is destroyed
    }
    std::optional<M::CameraStats> packets;
    if (gige != nullptr) {
        // Read while the camera is still connected. The counts began at the ResetStats after
        // Connect.
        packets = camera.GetStats();
    }
    camera.Disconnect();
    camera.Dispose();
    if (signals.Received() != 0) {
        std::printf("Stopped by %s after %u frame(s).\n", strsignal(signals.Received()),
                    tally.frames);
    }
    PrintSummary(options, tally, recording.get(), files);
    if (packets) {
        std::printf("  packets resent:  %u asked again, %u received (resend %s)\n",
                    packets->numResendPacketsRequested(), packets->numResendPacketsReceived(),
                    options.resend ? "on" : "off");
        std::printf("  packets lost:    %u frame(s) incomplete, %llu byte(s) missing\n",
                    tally.incomplete, static_cast<unsigned long long>(tally.missingBytes));
    }
    return signals.Received();
}

// Reads the options into `options`; returns 0, or the exit status after a message.
int ParseOptions(int argc, char** argv, Options& options) {
    // A plain switch ends its branch with `continue`. An option with a value falls through to the
    // extra step at the bottom of the loop, which skips the value. A new option has to follow the
    // one pattern or the other.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null when the option is the last word, so each branch that takes a value tests for that
        // before using it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            return Usage(argv[0], stdout, -1);
        } else if (std::strcmp(arg, "--verbose") == 0) {
            options.verbose = true;
            continue;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.report = Options::Report::Version;
            continue;
        } else if (std::strcmp(arg, "--system") == 0) {
            options.report = Options::Report::System;
            continue;
        } else if (std::strcmp(arg, "--list") == 0) {
            options.list = true;
            continue;
        } else if (std::strcmp(arg, "--resend") == 0) {
            options.resend = true;
            continue;
        } else if (std::strcmp(arg, "--sim-gige") == 0) {
            options.simulateGigE = true;
            continue;
        } else if (std::strcmp(arg, "--sim-packet-loss") == 0) {
            const auto n = ParseCount(value);
            if (!n || *n > 1000) {
                std::fprintf(stderr,
                             "orlex-grab: --sim-packet-loss needs a whole number 0-1000, not "
                             "'%s'\n",
                             value ? value : "");
                return 2;
            }
            options.simulatedLoss = *n;
        } else if (std::strcmp(arg, "--watch") == 0) {
            options.watch = true;
            continue;
        } else if (std::strcmp(arg, "--serial") == 0 || std::strcmp(arg, "--frames") == 0 ||
                   std::strcmp(arg, "--every") == 0 || std::strcmp(arg, "--max-size") == 0) {
            const auto n = ParseCount(value);
            // An interval of 0 is refused here because Keep divides by it. For the other three
            // options 0 passes.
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
        } else if (std::strcmp(arg, "--save") == 0 || std::strcmp(arg, "--record") == 0) {
            if (value == nullptr || *value == '\0') {
                std::fprintf(stderr, "orlex-grab: %s needs a file name\n", arg);
                return 2;
            }
            // The check uses the lower-case form, while the name is stored as typed, so
            // "Frame.PNG" keeps its spelling.
            const std::string ext = LowerExtension(value);
            if (std::strcmp(arg, "--save") == 0) {
                if (!SavableExtension(ext)) {
                    std::fprintf(stderr,
                                 "orlex-grab: --save '%s': the extension must be one of .pgm "
                                 ".ppm .bmp .jpg .jpeg .jp2 .j2k .tif .tiff .png .raw\n",
                                 value);
                    return 2;
                }
                options.save = value;
            } else {
                if (ext != ".avi") {
                    std::fprintf(stderr, "orlex-grab: --record '%s': the name must end in .avi\n",
                                 value);
                    return 2;
                }
                options.record = value;
            }
        } else if (std::strcmp(arg, "--fps") == 0) {
            char* end = nullptr;
            errno = 0;
            const double fps = value != nullptr ? std::strtod(value, &end) : 0.0;
            // The range test is written as a negated "within" so that it also refuses "nan", which
            // strtod accepts and for which both comparisons are false.
            if (value == nullptr || end == value || *end != '\0' || errno != 0 ||
                !(fps >= kMinFps && fps <= kMaxFps)) {
                std::fprintf(stderr,
                             "orlex-grab: --fps needs a frame rate from 0.001 to 1000, not '%s'\n",
                             value ? value : "");
                return 2;
            }
            options.fps = fps;
        } else if (std::strcmp(arg, "--codec") == 0) {
            if (value == nullptr ||
                (std::strcmp(value, "raw") != 0 && std::strcmp(value, "mjpeg") != 0 &&
                 std::strcmp(value, "h264") != 0)) {
                std::fprintf(stderr, "orlex-grab: --codec is raw, mjpeg or h264, not '%s'\n",
                             value ? value : "");
                return 2;
            }
            options.codec = value;
        } else if (std::strcmp(arg, "--set") == 0) {
            orlex_tools::Setting setting;
            std::string error;
            if (value == nullptr || !orlex_tools::ParseSetting(value, setting, error)) {
                std::fprintf(stderr, "orlex-grab: --set %s\n",
                             value ? error.c_str() : "needs NAME=VALUE");
                return 2;
            }
            // Repeated --set options add up in the order given, whereas a repeated single-valued
            // option replaces the earlier value.
            options.settings.push_back(std::move(setting));
        } else if (std::strcmp(arg, "--roi") == 0) {
            uint32_t n[4] = {};
            bool ok = value != nullptr;
            std::string rest = value ? value : "";
            for (int k = 0; ok && k < 4; ++k) {
                const auto comma = rest.find(',');
                const std::string part = rest.substr(0, comma);
                const auto v = ParseCount(part.c_str());
                // The first three numbers must be followed by a comma and the fourth must not, so
                // both "1,2,3" and "1,2,3,4,5" are refused. An empty part fails in ParseCount.
                ok = v.has_value() && (k < 3) == (comma != std::string::npos);
                n[k] = v.value_or(0);
                rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            }
            if (!ok || n[2] == 0 || n[3] == 0) {
                std::fprintf(stderr,
                             "orlex-grab: --roi needs X,Y,W,H, four whole numbers with W and H "
                             "above 0, not '%s'\n",
                             value ? value : "");
                return 2;
            }
            options.roi = Options::Roi{n[0], n[1], n[2], n[3]};
            options.roiText = value;
        } else if (std::strcmp(arg, "--trigger") == 0) {
            if (value == nullptr || std::strcmp(value, "software") != 0) {
                std::fprintf(stderr, "orlex-grab: --trigger is software, not '%s'\n",
                             value ? value : "");
                return 2;
            }
            options.softwareTrigger = true;
        } else if (std::strcmp(arg, "--transport") == 0) {
            if (value == nullptr) {
                std::fprintf(stderr, "orlex-grab: --transport needs a list (sim, aravis)\n");
                return 2;
            }
            options.transports = value;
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
        } else {
            std::fprintf(stderr, "orlex-grab: unknown option '%s' (try --help)\n", arg);
            return 2;
        }
        // Steps over the value that the branch above has used.
        ++i;
    }
    // Checked after the whole line has been read, so "--every 5 --save f.png" works in either
    // order. A packet loss of 0 counts as not given.
    const struct {
        bool given;
        const char* option;
        const char* needs;
        bool present;
    } dependencies[] = {
        {options.every.has_value(), "--every", "--save", !options.save.empty()},
        {options.codec.has_value(), "--codec", "--record", !options.record.empty()},
        {options.fps.has_value(), "--fps", "--record", !options.record.empty()},
        {options.maxSizeMB.has_value(), "--max-size", "--record", !options.record.empty()},
        {options.simulatedLoss != 0, "--sim-packet-loss", "--sim-gige", options.simulateGigE},
    };
    for (const auto& d : dependencies) {
        if (d.given && !d.present) {
            std::fprintf(stderr, "orlex-grab: %s needs %s\n", d.option, d.needs);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = ParseOptions(argc, argv, options); status != 0) {
        // A negative status means the help was asked for and printed, which is a success. Any
        // other is the error status.
        return status < 0 ? 0 : status;
    }
    // Answered before signals are blocked or a bus manager exists, so these reports do not search
    // for cameras or plug a simulated one.
    if (options.report != Options::Report::None) {
        try {
            if (options.report == Options::Report::Version) {
                orlex_grab::PrintVersion(std::cout);
            } else {
                orlex_grab::PrintSystem(std::cout);
            }
            std::cout.flush();
            return 0;
        } catch (const M::OrxException& e) {
            std::fprintf(stderr, "orlex-grab: %s\n", e.what());
            if (options.verbose) {
                std::fprintf(stderr, "%s\n", e.NativeErrorTrace().c_str());
            }
            return 1;
        }
    }
    // Before the library starts a thread, so that every thread inherits the mask.
    const sigset_t signalSet = SignalWatcher::Signals();
    ::pthread_sigmask(SIG_BLOCK, &signalSet, nullptr);
    // Declared outside the try block, so it lives through the whole run. It has no hook yet, but a
    // signal that arrives during the listing is already remembered in Received().
    SignalWatcher signals(nullptr);
    try {
        if (options.transports) {
            M::ManagedBusManager::EnableTransports(*options.transports);
        }
        M::ManagedBusManager bus;
        // Comes before the search for cameras, so watching plugs no simulated camera and takes
        // precedence over --list.
        if (options.watch) {
            std::atomic<bool> stop{false};
            signals.OnStop([&stop] { stop = true; });
            orlex_grab::WatchBus(bus, std::cout, stop);
            signals.OnStop(nullptr);  // `stop` ends with this block
            std::cout.flush();
            return 0;
        }
        uint32_t cameras = bus.GetNumOfCameras();
        if (cameras == 0) {
            Orlex::Simulation::CameraSpec spec;
            if (options.simulateGigE) {
                spec.interfaceType = Orlex::InterfaceType::GigE;
            }
            const Orlex::VelGuid simulated = Orlex::Simulation::PlugCamera(spec);
            if (options.simulatedLoss != 0) {
                Orlex::Simulation::GigEPacketFaults faults;
                // The option counts in thousandths and the simulation in millionths: 25 becomes
                // 25000, and the highest value, 1000, becomes 1000000.
                faults.lossPerMillion = options.simulatedLoss * 1000;
                faults.seed = 1;
                Orlex::Simulation::SetGigEPacketFaults(simulated, faults);
            }
            std::printf("No camera found: plugged a simulated %scamera.\n",
                        options.simulateGigE ? "GigE " : "");
            // Counted again so that the listing below and the choice of the first camera include
            // the one just plugged.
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
        if (options.list) {
            // The listing above goes through printf and the tree through std::cout. Flushing in
            // between keeps them in order.
            std::fflush(stdout);
            orlex_grab::PrintTopology(bus, std::cout);
            std::cout.flush();
            return 0;
        }
        int stoppedBy = signals.Received();
        // A signal during the listing skips the capture but still decides the exit status.
        if (options.frames > 0 && stoppedBy == 0) {
            stoppedBy = Grab(bus, options, signals);
        }
        bus.Dispose();
        std::fflush(stdout);
        // SIGINT, signal 2, gives 130, and SIGTERM, signal 15, gives 143.
        return stoppedBy != 0 ? 128 + stoppedBy : 0;
    } catch (const M::OrxException& e) {
        // Standard output is flushed first, so that what was printed before the error also appears
        // before it. This exception has its own handler because it carries the trace that
        // --verbose shows.
        std::fflush(stdout);
        std::fprintf(stderr, "orlex-grab: %s\n", e.what());
        if (options.verbose) {
            std::fprintf(stderr, "%s\n", e.NativeErrorTrace().c_str());
        }
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "orlex-grab: %s\n", e.what());
        return 1;
    }
}
