// The host's description and the library's version, against what the host and the build say.

#include <gtest/gtest.h>

#include <png.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <Orlex/Simulation.h>
#include <OrlexManaged/ManagedUtilities.h>

#include "tests/support/SimFixture.h"
#include "tests/utilities/UtilityTestSupport.h"

namespace Sim = Orlex::Simulation;
namespace fs = std::filesystem;
using orlex_test::ScopedEnv;
using orlex_test::Throws;
using OrlexManaged::ManagedUtilities;
using OrlexManaged::SystemInfo;

namespace {

// Runs the command in a shell through popen and returns its standard output without trailing
// newlines. A failed popen leaves the text empty rather than failing the test here.
std::string Shell(const char* command) {
    std::string out;
    FILE* p = ::popen(command, "r");
    char buffer[256];
    // fgets hands over at most 255 characters a pass, so a longer line is joined from several
    // passes.
    while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) {
        out += buffer;
    }
    if (p != nullptr) {
        ::pclose(p);
    }
    // For output that is empty or only newlines the search gives npos, and npos + 1 wraps to 0,
    // which yields an empty string.
    return out.substr(0, out.find_last_not_of('\n') + 1);
}

// The value after "key:" on the first line of `file` that starts with `key`.
std::string FieldOf(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // With a start position of 0, rfind can match only at the beginning of the line, so this
        // is a prefix test.
        if (line.rfind(key, 0) == 0) {
            // "MemTotal:    16384000 kB" becomes "    16384000 kB" here, then "16384000 kB" once
            // the blanks are trimmed. A value of blanks only is erased whole, because the search
            // then gives npos.
            auto value = line.substr(line.find(':') + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value.substr(0, value.find_last_not_of(" \t") + 1);
        }
    }
    return {};
}

// Tells whether a connector under /sys/class/drm reports a display. The error_code makes a missing
// directory an empty loop instead of an exception, and an entry without a readable status is
// passed over. The whole word is compared, so "disconnected" does not count.
bool DrmHasConnectedDisplay() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/drm", ec)) {
        std::ifstream status(e.path() / "status");
        std::string s;
        if (status >> s && s == "connected") {
            return true;
        }
    }
    return false;
}

}  // namespace

class SystemInformation : public orlex_test::SimFixture {};

TEST_F(SystemInformation, MatchesTheHost) {
    const SystemInfo info = ManagedUtilities::systemInfo();

#if defined(__x86_64__)
    EXPECT_EQ(info.osType(), OrlexManaged::OSType::LinuxX64);
#endif
    EXPECT_EQ(info.byteOrder(), std::endian::native == std::endian::little
                                    ? OrlexManaged::ByteOrder::LittleEndian
                                    : OrlexManaged::ByteOrder::BigEndian);
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_NE(info.osDescription().find(std::string("Linux ") + u.release), std::string::npos)
        << info.osDescription();
    // Sourcing the file lets the shell resolve the quoting of PRETTY_NAME, so the text compared is
    // the plain value.
    const std::string pretty = Shell(". /etc/os-release && printf '%s' \"$PRETTY_NAME\"");
    EXPECT_EQ(info.osDescription().rfind(pretty, 0), 0u) << info.osDescription();

    // nproc honours the affinity mask too, so both sides agree even when the test runs on a
    // restricted set of processors.
    EXPECT_EQ(std::to_string(info.numCpuCores()), Shell("nproc"));
    const std::string memTotal = FieldOf("/proc/meminfo", "MemTotal");  // "16384000 kB"
    // stoull stops at the blank before "kB", and the division turns KiB into MiB: 16384000 / 1024
    // = 16000.
    EXPECT_EQ(info.systemMemorySize(), std::stoull(memTotal) / 1024);
    const std::string model = FieldOf("/proc/cpuinfo", "model name");
    // Some architectures have no "model name" line in /proc/cpuinfo; FieldOf then returns an empty
    // string and there is nothing to compare.
    if (!model.empty()) {
        EXPECT_EQ(info.cpuDescription(), model);
    }

    EXPECT_EQ(info.driverList(), "sim");
    EXPECT_NE(info.libraryList().find("libpng " PNG_LIBPNG_VER_STRING), std::string::npos)
        << info.libraryList();
    // The grep drops connector entries such as card0-HDMI-A-1 and keeps cards such as card0. Only
    // the presence of a card is compared, not its name.
    const std::string drmCards = Shell("ls -d /sys/class/drm/card* 2>/dev/null | grep -v -- -");
    EXPECT_EQ(info.gpuDescription().empty(), drmCards.empty()) << info.gpuDescription();
}

// The core count is the processors this process may run on, not those the machine has.
TEST_F(SystemInformation, CoresAreThoseTheAffinityAllows) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            allowed.push_back(cpu);
        }
    }
    // Narrowing the mask to one processor shows a difference only if more than one was allowed
    // before.
    if (allowed.size() < 2) {
        GTEST_SKIP() << "one processor only";
    }
    uint32_t cores = 0;
    // The affinity call with pid 0 changes the calling thread alone, so a short-lived thread takes
    // the narrowed mask and the test's own thread keeps its full one. The join comes before cores
    // is read. A failed ASSERT leaves just the lambda, with cores still 0, so the final check
    // fails as well.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(allowed[1], &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        cores = ManagedUtilities::systemInfo().numCpuCores();
    }).join();
    EXPECT_EQ(cores, 1u);
}

TEST_F(SystemInformation, VersionIsTheBuilds) {
    const auto v = ManagedUtilities::libraryVersion();
    // The braces refuse a narrowing conversion, so a negative or too large version macro stops the
    // build.
    EXPECT_EQ(v.major(), uint32_t{ORLEX_TEST_VERSION_MAJOR});
    EXPECT_EQ(v.minor(), uint32_t{ORLEX_TEST_VERSION_MINOR});
    EXPECT_EQ(v.type(), uint32_t{ORLEX_TEST_VERSION_PATCH});
    EXPECT_EQ(v.build(), uint32_t{ORLEX_TEST_BUILD_NUMBER});
    const std::string text = std::to_string(v.major()) + "." + std::to_string(v.minor()) + "." +
                             std::to_string(v.type()) + "." + std::to_string(v.build());
    // The ", " after the version closes the match: without it, build 4 would also match a list
    // that names build 45.
    EXPECT_EQ(ManagedUtilities::systemInfo().libraryList().rfind("Orlex " + text + ", ", 0), 0u);
}

TEST_F(SystemInformation, InjectedFaults) {
    // Each pass plans one fault and then makes the matching call, which must throw the planned
    // type and text unchanged.
    for (auto op :
         {Sim::Operation::UtilitiesGetSystemInfo, Sim::Operation::UtilitiesGetLibraryVersion}) {
        Sim::Fault fault;
        fault.operation = op;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::Undefined, "host unreadable", 3);
        Sim::InjectFault(fault);
        auto e = Throws([&] {
            if (op == Sim::Operation::UtilitiesGetSystemInfo) {
                ManagedUtilities::systemInfo();
            } else {
                ManagedUtilities::libraryVersion();
            }
        });
        EXPECT_EQ(e.Type(), OrlexManaged::ErrorType::Undefined);
        EXPECT_STREQ(e.what(), "host unreadable");
    }
}

namespace {

// Stores the low byte first, the order the fake server speaks: 1920 (0x0780) becomes 0x80, 0x07.
// The vector must already reach at + 1.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A local X display that answers one connection setup: it listens on the abstract socket of
// display `number`, accepts a client that sends the expected cookie (or any client when it
// expects none), and describes two screens of the given sizes, each with one depth of one
// visual. Records whether anyone connected.
class FakeXServer {
  public:
    FakeXServer(int number, std::pair<uint16_t, uint16_t> screen0,
                std::pair<uint16_t, uint16_t> screen1, std::string cookie = {})
        : m_cookie(std::move(cookie)) {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        // The path is copied from the second byte on. The zero left in the first byte is what
        // makes the name abstract, so no file is created.
        std::memcpy(addr.sun_path + 1, path.data(), path.size());
        // An abstract name is delimited by this length, not by a terminator. Passing the full
        // structure size would include trailing zeros and bind a different name.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
            ::listen(m_listener, 4) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
        // Started last, once the socket is listening, so a client may connect as soon as the
        // constructor returns.
        m_thread = std::thread([this, screen0, screen1] { Serve(screen0, screen1); });
    }
    // The flag is set before the join, which would otherwise wait forever; the descriptor is
    // closed only after the thread has stopped using it.
    ~FakeXServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int connections() const { return m_connections; }

  private:
    void Serve(std::pair<uint16_t, uint16_t> s0, std::pair<uint16_t, uint16_t> s1) {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            // The 20 ms timeout brings the loop back to m_stop when no client comes.
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Counted before the answer is sent, so a client that has its reply is already
            // included.
            ++m_connections;
            uint8_t request[12];
            ssize_t n = ::recv(client, request, sizeof request, MSG_WAITALL);
            std::string auth;
            if (n == 12) {
                const size_t nameLength = request[6] | request[7] << 8;
                const size_t dataLength = request[8] | request[9] << 8;
                // Name and data are each padded to a multiple of 4 in the request: an 18-byte name
                // takes 20 bytes and a 16-byte cookie 16, so 36 bytes follow the header.
                auth.resize(((nameLength + 3) & ~size_t{3}) + ((dataLength + 3) & ~size_t{3}));
                if (!auth.empty()) {
                    ::recv(client, auth.data(), auth.size(), MSG_WAITALL);
                }
                // Joins name and data without their padding into "name/data", the form compared
                // below. A client without authorization gives "/".
                auth = auth.substr(0, (nameLength + 3) & ~size_t{3}).substr(0, nameLength) + "/" +
                       auth.substr((nameLength + 3) & ~size_t{3}, dataLength);
            }
            // The client must announce little-endian order ('l') and protocol major version 11,
            // since the replies are built only in that order.
            const bool accepted = n == 12 && request[0] == 'l' && request[2] == 11 &&
                                  (m_cookie.empty() || auth == "MIT-MAGIC-COOKIE-1/" + m_cookie);
            std::vector<uint8_t> reply;
            if (accepted) {
                reply = Setup(s0, s1);
            } else {
                reply = {0, 0, 11, 0, 0, 0, 0, 0};  // failed, no reason text
            }
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    static std::vector<uint8_t> Setup(std::pair<uint16_t, uint16_t> s0,
                                      std::pair<uint16_t, uint16_t> s1) {
        // Fixed part, vendor "Fake", one pixmap format, two screens with one depth each.
        std::vector<uint8_t> setup(32 + 4 + 8);
        // Length of the vendor text, which tells the client where the formats begin.
        Put16(setup, 16, 4);
        setup[20] = 2;  // screens
        setup[21] = 1;  // formats
        std::memcpy(&setup[32], "Fake", 4);
        for (auto [w, h] : {s0, s1}) {
            // 40 bytes of screen, 8 of depth header and 24 for its one visual.
            std::vector<uint8_t> screen(40 + 8 + 24);
            Put16(screen, 20, w);
            Put16(screen, 22, h);
            screen[39] = 1;        // depths
            screen[40] = 24;       // depth
            Put16(screen, 42, 1);  // visuals
            setup.insert(setup.end(), screen.begin(), screen.end());
        }
        std::vector<uint8_t> reply = {1, 0, 11, 0, 0, 0, 0, 0};
        // The length is counted in 4-byte units after the 8-byte header: 44 + 2 * 72 = 188 bytes
        // gives 47.
        Put16(reply, 6, static_cast<uint16_t>(setup.size() / 4));
        reply.insert(reply.end(), setup.begin(), setup.end());
        return reply;
    }

    int m_listener = -1;
    std::string m_cookie;
    // Written by the test's thread and read by the serving one, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// A display number no real server of this machine uses, distinct per test process.
int TestDisplay() {
    // Stays within 7000 to 8999; process 12345 gets 7345.
    return 7000 + ::getpid() % 2000;
}

// Queries the system information afresh, so the environment set just before the call is what
// counts.
std::pair<uint32_t, uint32_t> Screen() {
    const auto info = ManagedUtilities::systemInfo();
    return {info.screenWidth(), info.screenHeight()};
}

// Writes an X authority file with one local entry for display `number`.
void WriteXauthority(const fs::path& file, int number, const std::string& cookie) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string out;
    // Each field is a 16-bit length, high byte first, followed by the bytes without a terminator:
    // "7345" is written as 0, 4 and the four digits.
    auto field = [&](const std::string& s) {
        out += static_cast<char>(s.size() >> 8);
        out += static_cast<char>(s.size() & 0xFF);
        out += s;
    };
    out += '\x01';
    out += '\x00';  // FamilyLocal (256)
    field(host);
    field(std::to_string(number));
    field("MIT-MAGIC-COOKIE-1");
    field(cookie);
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(file, std::ios::binary) << out;
}

}  // namespace

TEST_F(SystemInformation, ScreenOfALocalXDisplay) {
    const int number = TestDisplay();
    FakeXServer server(number, {1920, 1200}, {800, 600});
    {
        ScopedEnv display("DISPLAY", ":" + std::to_string(number));
        // Keeps the user's own authority file out of the test; this server expects no cookie.
        ScopedEnv auth("XAUTHORITY", "/nonexistent");
        EXPECT_EQ(Screen(), (std::pair<uint32_t, uint32_t>{1920, 1200}));
    }
    {
        // The ".1" suffix selects the second screen, whose size differs so that a mix-up shows.
        ScopedEnv display("DISPLAY", "unix:" + std::to_string(number) + ".1");
        ScopedEnv auth("XAUTHORITY", "/nonexistent");
        EXPECT_EQ(Screen(), (std::pair<uint32_t, uint32_t>{800, 600}));
    }
    // One connection for each of the two queries.
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(SystemInformation, XDisplayCookieIsSent) {
    const int number = TestDisplay();
    const std::string cookie = "0123456789abcdef";
    FakeXServer server(number, {1280, 1024}, {1, 1}, cookie);
    const orlex_test::TempDir dir;
    WriteXauthority(dir.path() / "auth", number, cookie);
    ScopedEnv display("DISPLAY", ":" + std::to_string(number));
    {
        ScopedEnv auth("XAUTHORITY", (dir.path() / "auth").string());
        EXPECT_EQ(Screen(), (std::pair<uint32_t, uint32_t>{1280, 1024}));
    }
    // With a connected display a size other than 0 x 0 could be legitimate, so the refusal is
    // checked only without one.
    if (!DrmHasConnectedDisplay()) {
        // Refused without the cookie: no screen.
        ScopedEnv auth("XAUTHORITY", "/nonexistent");
        EXPECT_EQ(Screen(), (std::pair<uint32_t, uint32_t>{0, 0}));
    }
}

// Without a local display the screen is 0 x 0; a display over TCP is never asked.
TEST_F(SystemInformation, NoLocalDisplayGivesNone) {
    if (DrmHasConnectedDisplay()) {
        GTEST_SKIP() << "this machine has a connected display";
    }
    const int number = TestDisplay();
    // The server listens on the very number the TCP forms name, so a count of zero shows that it
    // was left alone, not that it was absent.
    FakeXServer server(number, {1920, 1200}, {800, 600});
    // The empty optional stands for DISPLAY being unset.
    for (std::optional<std::string> value :
         {std::optional<std::string>(),
          std::optional<std::string>("127.0.0.1:" + std::to_string(number)),
          std::optional<std::string>("localhost:" + std::to_string(number)),
          std::optional<std::string>("nonsense")}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        ScopedEnv display("DISPLAY", value);
        EXPECT_EQ(Screen(), (std::pair<uint32_t, uint32_t>{0, 0}));
    }
    EXPECT_EQ(server.connections(), 0);
}
