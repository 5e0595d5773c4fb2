// GigE Vision event messages and address assignment on the Aravis transport, through the
// wrapper. Aravis's fake camera sends no event messages and answers no FORCEIP_CMD, so the
// tests play those parts of the camera from sockets of their own in the test's namespace.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <OrlexManaged/OrlexManaged.h>

#include "tests/aravis/FakeCameraFixture.h"
#include "tests/support/Throws.h"

namespace {

namespace M = OrlexManaged;
using orlex_test::FakeCamera;
using orlex_test::Throws;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSerial = 40320;
const std::vector<uint8_t> kMac = {0x02, 0x4f, 0x52, 0x4c, 0x45, 0x56};  // the helper's

// A UDP socket bound to `address`:`port`.
class Udp {
  public:
    Udp(const char* address, uint16_t port, bool shared = false) {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        if (shared) {
            setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Udp() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool Bound() const { return m_bound; }
    void SendTo(const Bytes& bytes, uint32_t address, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(address);
        ASSERT_EQ(
            sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
            static_cast<ssize_t>(bytes.size()));
    }
    // The next datagram within `ms`, and where it came from; nothing after that.
    std::optional<Bytes> Receive(int ms, sockaddr_in* from = nullptr) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) {
            return std::nullopt;
        }
        Bytes b(2048);
        sockaddr_in f{};
        socklen_t n = sizeof f;
        const ssize_t got =
            recvfrom(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&f), &n);
        if (got < 0) {
            return std::nullopt;
        }
        b.resize(static_cast<size_t>(got));
        if (from != nullptr) {
            *from = f;
        }
        return b;
    }
    // Forgets what waits.
    void Drain() {
        while (Receive(0)) {
        }
    }
    void Answer(const Bytes& bytes, const sockaddr_in& to) {
        ASSERT_EQ(sendto(m_fd, bytes.data(), bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

  private:
    int m_fd = -1;
    bool m_bound = false;
};

void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void Put64(Bytes& b, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}

struct Event {
    uint16_t id;
    uint64_t timestamp;
};

// A GVCP EVENT_CMD (or EVENTDATA_CMD with `data`) as a camera sends it: each event with its
// size, id, stream channel, block id and 64-bit timestamp.
Bytes EventMessage(uint16_t requestId, std::vector<Event> events, bool ack = true,
                   const Bytes& data = {}) {
    Bytes payload;
    for (const Event& e : events) {
        Put16(payload, static_cast<uint16_t>(16 + data.size()));
        Put16(payload, e.id);
        Put16(payload, 0xFFFF);  // no stream channel
        Put16(payload, 7);       // block id
        Put64(payload, e.timestamp);
        payload.insert(payload.end(), data.begin(), data.end());
    }
    Bytes b = {0x42, static_cast<uint8_t>(ack ? 0x01 : 0x00)};
    Put16(b, data.empty() ? 0x00C0 : 0x00C2);
    Put16(b, static_cast<uint16_t>(payload.size()));
    Put16(b, requestId);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Ack(uint16_t answer, uint16_t requestId, uint16_t status = 0) {
    Bytes b;
    Put16(b, status);
    Put16(b, answer);
    Put16(b, 0);
    Put16(b, requestId);
    return b;
}

// Threads of this process named `name`.
int ThreadsNamed(const std::string& name) {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        if (std::getline(comm, text) && text == name) {
            ++n;
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return n;
}

// The events a camera object's callbacks received, by registration tag.
class Collector {
  public:
    std::shared_ptr<M::ManagedEventOptions> Options(std::optional<std::string> name) {
        auto opts = std::make_shared<M::ManagedEventOptions>();
        opts->EventName = std::move(name);
        opts->EventCallbackFcn = [this](std::shared_ptr<M::ManagedEventCallbackData> d) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(*d);
            m_cv.notify_all();
        };
        return opts;
    }
    // Waits until `n` events came; then all of them.
    std::vector<M::ManagedEventCallbackData> WaitFor(size_t n, int ms = 10000) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_seen.size() >= n; });
        return m_seen;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<M::ManagedEventCallbackData> m_seen;
};

class GigEMessages : public orlex_test::FakeCameraTest {
  protected:
    void StartAndConnect(bool events) {
        ASSERT_TRUE(fake.Start(std::to_string(kSerial), 0.0, events ? "events" : ""));
        ConnectTo(kSerial);
    }
};

TEST_F(GigEMessages, EventMessagesBecomeCameraEventsOnceEachAndAcknowledged) {
    StartAndConnect(true);
    // The session pointed the camera's message channel at a socket of this host.
    const uint32_t port = camera.ReadGVCPRegister(0x0B00);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0B10), 0x7F000001u);
    EXPECT_GT(camera.ReadGVCPRegister(0x0B14), 0u);
    ASSERT_NE(port & 0xFFFF, 0u);
    EXPECT_EQ(ThreadsNamed("orlex-gvmsg"), 1);

    // Registering a named event switches its notification on, and only its own.
    Collector named, unnamed;
    EXPECT_EQ(camera.ReadGVCPRegister(0xA100), 0u);
    camera.RegisterEvent(named.Options("ExposureEnd"));
    EXPECT_EQ(camera.ReadGVCPRegister(0xA100), 1u) << "EventNotification of ExposureEnd is not On";
    EXPECT_EQ(camera.ReadGVCPRegister(0xA104), 0u);
    camera.RegisterEvent(named.Options("FrameTrigger"));  // known by its event port
    EXPECT_EQ(camera.ReadGVCPRegister(0xA104), 1u);
    camera.RegisterEvent(unnamed.Options(std::nullopt));
    EXPECT_EQ(Throws([&] { camera.RegisterEvent(named.Options("Overheat")); }).Type(),
              M::ErrorType::NotFound);

    Udp cam("127.0.0.1", 0);  // the camera's address, as the fake camera's packets have
    ASSERT_TRUE(cam.Bound());
    const uint16_t to = static_cast<uint16_t>(port);
    auto expectAck = [&](uint16_t answer, uint16_t requestId) {
        const auto ack = cam.Receive(2000);
        ASSERT_TRUE(ack.has_value()) << "no acknowledge of request " << requestId;
        EXPECT_EQ(*ack, Ack(answer, requestId));
    };

    cam.SendTo(EventMessage(0x0101, {{0x9002, 123456789012ull}}), 0x7F000001, to);
    expectAck(0x00C1, 0x0101);
    // The retransmission of a message whose acknowledge was lost: acknowledged again, but
    // delivered once.
    cam.SendTo(EventMessage(0x0101, {{0x9002, 123456789012ull}}), 0x7F000001, to);
    expectAck(0x00C1, 0x0101);
    // Two events in one message, the second without a name; not to be acknowledged.
    cam.SendTo(EventMessage(0x0102, {{0x9004, 5}, {0x9555, 6}}, false), 0x7F000001, to);
    // Cut short: the header promises more than came. Neither acknowledged nor delivered.
    Bytes cut = EventMessage(0x0103, {{0x9002, 7}});
    cut.resize(cut.size() - 4);
    cam.SendTo(cut, 0x7F000001, to);
    // An event size larger than the message, and an unknown command.
    Bytes oversized = EventMessage(0x0104, {{0x9002, 8}});
    oversized[8] = 0x00;
    oversized[9] = 0x40;
    cam.SendTo(oversized, 0x7F000001, to);
    Bytes other = EventMessage(0x0105, {{0x9002, 9}});
    other[3] = 0x80;
    cam.SendTo(other, 0x7F000001, to);
    EXPECT_FALSE(cam.Receive(300).has_value()) << "a malformed packet was acknowledged";
    // From another address than the camera's.
    Udp stranger("127.0.0.2", 0);
    ASSERT_TRUE(stranger.Bound());
    stranger.SendTo(EventMessage(0x0106, {{0x9002, 10}}), 0x7F000001, to);
    EXPECT_FALSE(stranger.Receive(300).has_value()) << "a stranger's packet was acknowledged";
    // The header of cameras before version 2 (size 0: 16 bytes), and 64-bit block ids (flag
    // 0x10: 24 bytes, the timestamp after the block id).
    Bytes old = EventMessage(0x0107, {{0x9004, 20}, {0x9004, 21}});
    old[8] = old[9] = old[24] = old[25] = 0;
    cam.SendTo(old, 0x7F000001, to);
    expectAck(0x00C1, 0x0107);
    Bytes wide = {0x42, 0x11, 0x00, 0xC0, 0x00, 24,   0x01, 0x08,
                  0x00, 24,   0x90, 0x02, 0xFF, 0xFF, 0,    0};
    Put64(wide, 0x1122334455667788ull);  // block id
    Put64(wide, 22);
    cam.SendTo(wide, 0x7F000001, to);
    expectAck(0x00C1, 0x0108);
    // Last, an EVENTDATA_CMD with its data: once it is here, everything before it is too.
    cam.SendTo(EventMessage(0x0109, {{0x9002, 11}}, true, Bytes(20, 0xAB)), 0x7F000001, to);
    expectAck(0x00C3, 0x0109);

    const auto got = named.WaitFor(6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].EventName, "ExposureEnd");
    EXPECT_EQ(got[0].EventID, 0x9002u);
    EXPECT_EQ(got[0].EventTimestamp, 123456789012ull);  // the fake camera counts nanoseconds
    EXPECT_EQ(got[1].EventName, "FrameTrigger");
    EXPECT_EQ(got[1].EventTimestamp, 5u);
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(got[i].EventName, "FrameTrigger");
        EXPECT_EQ(got[i].EventTimestamp, 18u + i);
    }
    EXPECT_EQ(got[4].EventName, "ExposureEnd");
    EXPECT_EQ(got[4].EventTimestamp, 22u);
    EXPECT_EQ(got[5].EventName, "ExposureEnd");
    EXPECT_EQ(got[5].EventTimestamp, 11u);
    const auto none = unnamed.WaitFor(1);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].EventName.has_value());
    EXPECT_EQ(none[0].EventID, 0x9555u);
    EXPECT_EQ(none[0].EventTimestamp, 6u);

    // Disconnecting closes the camera's channel and ends the thread; the port answers no more.
    camera.Disconnect();
    EXPECT_EQ(ThreadsNamed("orlex-gvmsg"), 0);
    cam.SendTo(EventMessage(0x010A, {{0x9002, 12}}), 0x7F000001, to);
    EXPECT_FALSE(cam.Receive(300).has_value());
    EXPECT_EQ(named.WaitFor(7, 300).size(), 6u);
}

TEST_F(GigEMessages, RegisteringAllEventsSwitchesEveryOneOn) {
    StartAndConnect(true);
    Collector c;
    camera.RegisterAllEvents(c.Options(std::nullopt));
    EXPECT_EQ(camera.ReadGVCPRegister(0xA100), 1u);
    EXPECT_EQ(camera.ReadGVCPRegister(0xA104), 1u);
}

TEST_F(GigEMessages, ACameraWithoutMessageChannelHasNoEvents) {
    StartAndConnect(false);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0B00), 0u);
    EXPECT_EQ(ThreadsNamed("orlex-gvmsg"), 0);
    Collector c;
    EXPECT_EQ(Throws([&] { camera.RegisterEvent(c.Options("ExposureEnd")); }).Type(),
              M::ErrorType::NotFound);
    camera.RegisterAllEvents(c.Options(std::nullopt));  // nothing to switch on: no error
}

bool IsForceIp(const Bytes& b) {
    return b.size() >= 8 && b[0] == 0x42 && (b[2] << 8 | b[3]) == 0x0004;
}

// FORCEIP_CMD reaches a GVCP listener of the test on port 3956 of the limited broadcast
// address. The fake camera listens there too, for discovery, and ignores the command; the
// listener ignores the discovery broadcasts.
class GigEForceIp : public GigEMessages {
  protected:
    void SetUp() override {
        GigEMessages::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(fake.Start(std::to_string(kSerial), 0.0, "events"));
        SwitchOn("sim,aravis");
        listener.emplace("255.255.255.255", 3956, true);
        ASSERT_TRUE(listener->Bound());
    }
    // The next FORCEIP_CMD within `ms`.
    std::optional<Bytes> NextCommand(int ms, sockaddr_in* from = nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            auto b = listener->Receive(static_cast<int>(left.count()) + 1, from);
            if (b && IsForceIp(*b)) {
                return b;
            }
        }
        return std::nullopt;
    }
    // Serves one FORCEIP_CMD on another thread, answering with `status` (none when null).
    void Serve(std::optional<uint16_t> status) {
        server = std::thread([this, status] {
            sockaddr_in from{};
            if (auto b = NextCommand(5000, &from)) {
                received = *b;
                if (status) {
                    listener->Answer(
                        Ack(0x0005, static_cast<uint16_t>((*b)[6] << 8 | (*b)[7]), *status), from);
                }
            }
        });
    }
    void TearDown() override {
        if (server.joinable()) {
            server.join();
        }
        GigEMessages::TearDown();
    }
    // Checks a FORCEIP_CMD's bytes: header, MAC, address, mask and gateway, zeros elsewhere.
    void ExpectCommand(const Bytes& ip, const Bytes& mask, const Bytes& gateway) {
        if (server.joinable()) {
            server.join();
        }
        ASSERT_EQ(received.size(), 64u);
        EXPECT_EQ(received[0], 0x42);
        EXPECT_EQ(received[1] & 0x01, 0x01) << "no acknowledge asked";
        EXPECT_EQ(received[2] << 8 | received[3], 0x0004);
        EXPECT_EQ(received[4] << 8 | received[5], 56);
        EXPECT_NE(received[6] << 8 | received[7], 0) << "request id 0";
        Bytes expected(56, 0);
        std::copy(kMac.begin(), kMac.end(), expected.begin() + 2);
        std::copy(ip.begin(), ip.end(), expected.begin() + 20);
        std::copy(mask.begin(), mask.end(), expected.begin() + 36);
        std::copy(gateway.begin(), gateway.end(), expected.begin() + 52);
        EXPECT_EQ(Bytes(received.begin() + 8, received.end()), expected);
    }

    std::optional<Udp> listener;
    std::thread server;
    Bytes received;
};

TEST_F(GigEForceIp, ForcedAddressGoesToTheCamerasMacAndIsAcknowledged) {
    const M::CameraInfo info = [&] {
        M::ManagedGigECamera c;
        c.Connect(bus.GetCameraFromSerialNumber(kSerial));
        return c.GetCameraInfo();
    }();
    ASSERT_TRUE(info.macAddress().has_value());
    ASSERT_EQ(info.macAddress()->GetAddressBytes(), kMac);

    Serve(0);
    M::ManagedBusManager::ForceIPAddressToCamera(M::PhysicalAddress(kMac), {169, 254, 7, 9},
                                                 {255, 255, 0, 0}, {169, 254, 0, 1});
    ExpectCommand({169, 254, 7, 9}, {255, 255, 0, 0}, {169, 254, 0, 1});

    // The automatic assignment: the link-local address the MAC picks (169.254.1.0 plus the
    // MAC's last three bytes modulo 254 x 256), mask 255.255.0.0, no gateway.
    received.clear();
    Serve(0);
    M::ManagedBusManager::ForceAllIPAddressesAutomatically(kSerial);
    const uint32_t address = 0xA9FE0100u + (0x4c4556u % (254u * 256u));
    ExpectCommand({169, 254, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)},
                  {255, 255, 0, 0}, {0, 0, 0, 0});
}

TEST_F(GigEForceIp, RefusedUnansweredAndUnknownAreErrors) {
    ASSERT_GE(bus.GetNumOfCameras(), 1u);
    // The camera answers with an error status.
    Serve(0x8001);
    const auto refused = Throws([&] {
        M::ManagedBusManager::ForceIPAddressToCamera(M::PhysicalAddress(kMac), {169, 254, 7, 9},
                                                     {255, 255, 0, 0}, {0, 0, 0, 0});
    });
    EXPECT_EQ(refused.Type(), M::ErrorType::Failed);
    server.join();
    // No camera answers.
    Serve(std::nullopt);
    EXPECT_EQ(Throws([&] {
                  M::ManagedBusManager::ForceIPAddressToCamera(
                      M::PhysicalAddress(kMac), {169, 254, 7, 9}, {255, 255, 0, 0}, {0, 0, 0, 0});
              }).Type(),
              M::ErrorType::Timeout);
    server.join();
    listener->Drain();  // the command's later tries
    // No camera has the MAC: nothing is sent.
    EXPECT_EQ(Throws([&] {
                  M::ManagedBusManager::ForceIPAddressToCamera(
                      M::PhysicalAddress({0x02, 0, 0, 0, 0, 0x99}), {169, 254, 7, 9},
                      {255, 255, 0, 0}, {0, 0, 0, 0});
              }).Type(),
              M::ErrorType::NotFound);
    EXPECT_FALSE(NextCommand(300).has_value()) << "a command went out for an unknown MAC";
}

}  // namespace
