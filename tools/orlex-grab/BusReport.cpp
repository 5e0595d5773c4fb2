/*
 * Turns what the bus manager knows into text, either a tree of the present state or a running log
 * of events. The tree takes two passes: camera serial numbers are first collected in a map keyed
 * by GUID, then a recursive walk of the topology looks each camera up there. The log registers
 * three callbacks that share one locked printer while the calling thread polls a stop flag. A
 * signal handler can set such a flag through a file-level pointer.
 */
#include "tools/orlex-grab/BusReport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include <OrlexManaged/ManagedTopologyNode.h>
#include <OrlexManaged/OrxException.h>

namespace orlex_grab {

namespace {

namespace M = OrlexManaged;
using Node = M::ManagedTopologyNode;
using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

// The four words as a tuple, whose built-in ordering is what std::map needs of its key.
Key KeyOf(const M::ManagedVelGuid& g) {
    return {g.value0, g.value1, g.value2, g.value3};
}

const char* InterfaceName(M::InterfaceType t) {
    switch (t) {
        case M::InterfaceType::Ieee1394:
            return "IEEE 1394";
        case M::InterfaceType::Usb2:
            return "USB 2";
        case M::InterfaceType::Usb3:
            return "USB 3";
        case M::InterfaceType::GigE:
            return "GigE";
        default:
            return "unknown";
    }
}

// The opening bracket comes with port 0, so a node without ports yields an empty string and no
// brackets. A parent port and a free one give " [ports: parent free]".
std::string Ports(const Node& node) {
    std::string text;
    for (uint32_t i = 0; i < node.GetNumPorts(); ++i) {
        text += i == 0 ? " [ports:" : "";
        switch (node.GetPortType(i)) {
            case Node::PortType::ConnectedToParent:
                text += " parent";
                break;
            case Node::PortType::ConnectedToChild:
                text += " child";
                break;
            case Node::PortType::NotConnected:
                text += " free";
                break;
            default:
                text += " ?";
        }
    }
    return text.empty() ? text : text + "]";
}

void PrintNode(const Node& node, const std::map<Key, uint32_t>& serials, int depth,
               std::ostream& out) {
    out << std::string(2 * depth, ' ');
    switch (node.GetNodeType()) {
        case Node::NodeType::Computer:
            out << "Computer";
            break;
        case Node::NodeType::Bus:
            out << "Bus " << node.GetDeviceId() << ": " << InterfaceName(node.GetInterfaceType());
            break;
        case Node::NodeType::Camera: {
            out << "Camera";
            // The GUID is dereferenced for camera nodes alone. A camera that is missing from the
            // map, such as one that joined the bus after the map was filled, is printed without a
            // number.
            auto it = serials.find(KeyOf(*node.GetGuid()));
            if (it != serials.end()) {
                out << " " << it->second;
            }
            out << " (" << InterfaceName(node.GetInterfaceType()) << ", node " << node.GetDeviceId()
                << ")";
            break;
        }
        default:
            out << "Node (" << InterfaceName(node.GetInterfaceType()) << ", node "
                << node.GetDeviceId() << ")";
    }
    out << Ports(node) << "\n";
    for (uint32_t i = 0; i < node.GetNumChildren(); ++i) {
        PrintNode(*node.GetChild(i), serials, depth + 1, out);
    }
}

// The flag the handler sets. It is not cleared again here, so the flag must outlive the last
// signal that can arrive.
std::atomic<bool>* g_stop = nullptr;

extern "C" void OnStopSignal(int) {
    if (g_stop != nullptr) {
        g_stop->store(true);
    }
}

}  // namespace

void PrintTopology(M::ManagedBusManager& bus, std::ostream& out) {
    std::map<Key, uint32_t> serials;
    for (uint32_t i = 0, n = bus.GetNumOfCameras(); i < n; ++i) {
        serials[KeyOf(bus.GetCameraFromIndex(i))] = bus.GetCameraSerialNumberFromIndex(i);
    }
    PrintNode(bus.GetTopology(), serials, 0, out);
}

unsigned WatchBus(M::ManagedBusManager& bus, std::ostream& out, const std::atomic<bool>& stop) {
    std::mutex mutex;
    unsigned printed = 0;
    const auto start = std::chrono::steady_clock::now();
    auto print = [&](const char* what, uint32_t serial) {
        // The time is taken before waiting for the lock, so it tells when the event came, not when
        // the output was free. At 12.3456 s the stamp reads "   12.346 s  ".
        const double at =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard lock(mutex);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%9.3f s  ", at);
        out << stamp << what;
        if (serial != 0) {
            out << " " << serial;
        }
        out << "\n" << std::flush;
        ++printed;
    };
    void* handles[] = {
        bus.RegisterCallback([&](void*, uint32_t s) { print("arrival", s); },
                             M::ManagedCallbackType::Arrival, nullptr),
        bus.RegisterCallback([&](void*, uint32_t s) { print("removal", s); },
                             M::ManagedCallbackType::Removal, nullptr),
        bus.RegisterCallback([&](void*, uint32_t s) { print("bus reset", s); },
                             M::ManagedCallbackType::BusReset, nullptr),
    };
    while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // When these return no callback runs any more, so `print` may go.
    for (void* h : handles) {
        bus.UnregisterCallback(h);
    }
    std::lock_guard lock(mutex);
    return printed;
}

void StopOnInterrupt(std::atomic<bool>& stop) {
    // The pointer is stored before the handlers are installed, so a signal that arrives at once
    // already finds it.
    g_stop = &stop;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

}  // namespace orlex_grab
