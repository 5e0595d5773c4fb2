// orlex-grab's bus reports over the whole stack: the topology tree of --list and the event
// lines of --watch.

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/Events.h>
#include <OrlexManaged/ManagedBusManager.h>
#include <OrlexManaged/Simulation.h>

#include "tests/support/SimFixture.h"
#include "tools/orlex-grab/BusReport.h"

namespace Sim = Orlex::Simulation;

// Checks the printed text of the two bus reports against a simulated bus, reached through one
// ManagedBusManager. The tree test plugs devices first and then prints once. The watch test runs
// WatchBus on a second thread, makes events happen from the test thread, and uses FlushEvents, the
// stop flag and a join, in that order, before it compares the lines.
class BusReport : public orlex_test::SimFixture {
  protected:
    OrlexManaged::ManagedBusManager bus;
};

TEST_F(BusReport, ListPrintsTheTreeWithSerialsAndPorts) {
    Sim::DeviceSpec hub;
    hub.interfaceType = Orlex::InterfaceType::Usb2;
    hub.ports = 2;
    const auto h = Sim::PlugDevice(hub);
    Sim::CameraSpec cam;
    cam.serialNumber = 4242;
    cam.interfaceType = Orlex::InterfaceType::Usb2;
    cam.width = cam.height = 8;
    // The hub's entry lists its parent link first and then ports 1 and 2, so a camera on port 2
    // shows up as "child" in the third place, after "free".
    cam.parent = h;
    cam.port = 2;
    Sim::PlugCamera(cam);
    std::ostringstream out;
    orlex_grab::PrintTopology(bus, out);
    EXPECT_EQ(out.str(),
              "Computer\n"
              "  Bus 0: IEEE 1394 [ports: free free free]\n"
              "  Bus 1: USB 2 [ports: child free free free free free free free]\n"
              "    Node (USB 2, node 1) [ports: parent free child]\n"
              "      Camera 4242 (USB 2, node 2) [ports: parent]\n"
              "  Bus 2: USB 3 [ports: free free free free free free free free]\n"
              "  Bus 3: GigE [ports: free free free free free free free free]\n");
}

TEST_F(BusReport, WatchPrintsEachEventUntilStopped) {
    std::atomic<bool> stop{false};
    std::ostringstream out;
    std::atomic<unsigned> printed{0};
    std::atomic<bool> registered{false};
    // WatchBus returns its count only once stop is set, so printed holds the result only after the
    // join.
    std::thread watch([&] { printed = orlex_grab::WatchBus(bus, out, stop); });
    // Wait until the watcher has registered: bus resets come to its last registration.
    const uint64_t start = Orlex::GetEventCounters().delivered;
    // A rescan made before the watcher registers can't reach it, so the rescan is repeated until
    // the delivered count rises above start.
    while (!registered) {
        bus.RescanBus();
        Orlex::FlushEvents();
        registered = Orlex::GetEventCounters().delivered > start;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Orlex::FlushEvents();
    // The rescans above may have printed resets of their own. Only text added after this point is
    // compared.
    const std::string before = out.str();
    Sim::CameraSpec cam;
    cam.serialNumber = 777;
    cam.width = cam.height = 8;
    const auto g = Sim::PlugCamera(cam);
    bus.FireBusReset(Sim::ManagedGuid(g));
    Sim::Unplug(g);
    // Deliver what is queued before stop is set, or the watcher could end without the last events.
    Orlex::FlushEvents();
    stop = true;
    watch.join();
    std::string lines = out.str().substr(before.size());
    std::vector<std::string> events;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        // Drops the time prefix, which differs on each run: a line ending in "s  arrival 777"
        // leaves "arrival 777".
        events.push_back(line.substr(line.find("s  ") + 3));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"arrival 777", "bus reset", "removal 777"}));
    // A lower bound, because resets from the waiting loop may count too and their number depends
    // on timing.
    EXPECT_GE(printed.load(), 3u);
}
