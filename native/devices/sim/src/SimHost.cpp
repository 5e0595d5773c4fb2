// The simulated host: its buses, where each device is plugged, the topology, the IEEE 1394 PHY
// registers and the USB link and port words.

#include <Orlex/Events.h>

#include "native/devices/sim/src/SimulatedBus.h"

namespace Orlex::sim {

namespace {

constexpr uint32_t kSimGuidTag = 0x53494d01;
// Ports of each bus's root, in bus order: the 1394 host adapter's PHY, the USB 2 and USB 3 root
// hubs and the GigE interface.
constexpr uint32_t kRootPorts[4] = {3, 8, 8, 8};

Error NotOn(const char* what) {
    return ORLEX_ERROR(ErrorType::NotSupported, std::string("the device is not on ") + what);
}

Error Unknown() {
    return ORLEX_ERROR(ErrorType::NotFound, "no simulated device has this identifier");
}

bool IsUsb(const SimDevice& d) {
    return d.description.interfaceType == InterfaceType::Usb2 ||
           d.description.interfaceType == InterfaceType::Usb3;
}

// How a port looks from the upstream side: a null slot in a downstream list is an empty port.
PortType Port(const SimDevice* peer) {
    return peer != nullptr ? PortType::ConnectedToChild : PortType::NotConnected;
}

}  // namespace

// The index of a bus is also its InterfaceType value, its node number in the topology and its
// place in kRootPorts, so the enum and that table must keep the same order.
SimulatedBus::SimulatedBus() {
    for (uint32_t i = 0; i < m_buses.size(); ++i) {
        SimBus& b = m_buses[i];
        b.type = static_cast<InterfaceType>(i);
        b.guid.value[0] = kSimGuidTag;
        b.guid.value[1] = 0;
        b.guid.value[2] = 0;
        // The index goes into both the top byte and the low bits, which keeps the four identifiers
        // distinct: bus 2 gets 0x020b0002.
        b.guid.value[3] = (i << 24) | 0x000b0000u | i;
        // The list gets its full length here, one null per port, because the topology reports
        // empty ports too.
        b.downstream.assign(kRootPorts[i], nullptr);
    }
}

// The caller holds m_mutex. The pointer is borrowed from m_devices, and null means that no device
// has this identifier.
SimDevice* SimulatedBus::FindLocked(const VelGuid& guid) const {
    for (const auto& d : m_devices) {
        if (d->description.guid == guid) {
            return d.get();
        }
    }
    return nullptr;
}

std::vector<VelGuid> SimulatedBus::Buses() {
    std::vector<VelGuid> out;
    for (const auto& b : m_buses) {
        out.push_back(b.guid);
    }
    return out;
}

// Adds the device and everything plugged below it to `parent`, depth first. The caller holds
// m_mutex, as the walk follows raw downstream pointers.
void SimulatedBus::AppendNodeLocked(TopologyNode* parent, const SimDevice& device) const {
    TopologyNode node;
    node.Set(device.description.guid, device.nodeNumber,
             device.description.isCamera ? NodeType::Camera : NodeType::Node,
             device.description.interfaceType);
    // The port towards the parent comes first, so downstream[k] is port k + 1 of the node.
    // ReadPhyRegister counts ports in the same way.
    node.AddPort(PortType::ConnectedToParent);
    for (const SimDevice* child : device.downstream) {
        node.AddPort(Port(child));
    }
    for (const SimDevice* child : device.downstream) {
        if (child != nullptr) {
            AppendNodeLocked(&node, *child);
        }
    }
    // Attached last, when the node already holds its ports and its whole subtree.
    parent->AddChild(node);
}

// Holds the lock over all the buses, so the tree shows a single moment even if devices are being
// plugged meanwhile. Bus nodes get no port towards a parent; only devices have one.
Error SimulatedBus::AppendTopology(TopologyNode* computer) {
    std::lock_guard lock(m_mutex);
    for (uint32_t i = 0; i < m_buses.size(); ++i) {
        const SimBus& b = m_buses[i];
        TopologyNode node;
        node.Set(b.guid, static_cast<int32_t>(i), NodeType::Bus, b.type);
        for (const SimDevice* child : b.downstream) {
            node.AddPort(Port(child));
        }
        for (const SimDevice* child : b.downstream) {
            if (child != nullptr) {
                AppendNodeLocked(&node, *child);
            }
        }
        computer->AddChild(node);
    }
    return {};
}

// Counts each device after the devices below it. With a hub on the first port, a camera behind
// that hub and a second camera on the next port, the first camera is 0, the hub 1 and the second
// camera 2. The host adapter, as root, would come after them all. Returns -1 for a device that is
// not below bus 0. The caller holds m_mutex.
int32_t SimulatedBus::PhyIdLocked(const SimDevice& device) const {
    // Self-identification numbers the nodes in post order from the root, the host adapter.
    int32_t next = 0;
    int32_t found = -1;
    // A lambda cannot call itself by name, so it receives itself as `self`.
    auto visit = [&](auto& self, const SimDevice& d) -> void {
        for (const SimDevice* child : d.downstream) {
            if (child != nullptr) {
                self(self, *child);
            }
        }
        if (&d == &device) {
            found = next;
        }
        ++next;
    };
    for (const SimDevice* child : m_buses[0].downstream) {
        if (child != nullptr) {
            visit(visit, *child);
        }
    }
    return found;
}

// A device without a parent device sits directly on the root hub and is tier 1; each hub in
// between adds one. The caller holds m_mutex.
uint32_t SimulatedBus::UsbTierLocked(const SimDevice& device) const {
    uint32_t tier = 1;
    for (const SimDevice* p = device.parent; p != nullptr; p = p->parent) {
        ++tier;
    }
    return tier;
}

namespace {

// Registers 0 to 7 are not paged, so `page` and `port` are checked only from address 8 up: address
// 4 with page 9 passes. After an Ok, a paged access has page 0 or 1 and port 0 to 2, and the
// register functions index by port and by address - 8 without further checks.
Error CheckPhyAddress(unsigned int page, unsigned int port, unsigned int address) {
    if (address > 15) {
        return ORLEX_ERROR(
            ErrorType::InvalidParameter,
            "PHY register address " + std::to_string(address) + " is beyond the last register, 15");
    }
    if (address >= 8 && page > 1) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "PHY register page " + std::to_string(page) +
                               " does not exist: page 0 is the port status, page 1 the vendor's");
    }
    if (address >= 8 && port > 2) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "PHY port " + std::to_string(port) + " does not exist: the PHY has 3");
    }
    return {};
}

}  // namespace

Error SimulatedBus::ReadPhyRegister(const VelGuid& guid, unsigned int page, unsigned int port,
                                    unsigned int address, unsigned int* value) {
    std::lock_guard lock(m_mutex);
    const SimDevice* d = FindLocked(guid);
    if (d == nullptr) {
        return Unknown();
    }
    if (d->description.interfaceType != InterfaceType::Ieee1394) {
        return NotOn("the IEEE 1394 bus");
    }
    if (Error e = CheckPhyAddress(page, port, address); e != ErrorType::Ok) {
        return e;
    }
    unsigned int v = 0;
    if (address < 8) {
        switch (address) {
            case 0:  // physical id, root (the host adapter is), cable power
                // The id starts at bit 2, so a device with id 2 reads 0x09. Bit 1, the root flag,
                // stays clear because no device is the root.
                v = static_cast<unsigned int>(PhyIdLocked(*d)) << 2 | 0x1;
                break;
            case 1:
                v = d->phyGapCount;
                break;
            case 2:  // extended register map, 3 ports
                v = 0xe0 | 3;
                break;
            case 3:  // S400, no extra delay
                v = 0x40;
                break;
            case 4:
                v = d->phyReg4;
                break;
            case 5:
                v = d->phyReg5;
                break;
            case 7:
                v = d->phyReg7;
                break;
            // Only register 6 gets here; it reads 0.
            default:
                break;
        }
    } else if (page == 0) {
        // Port 0 leads to the parent and always counts as connected. It must be tested first,
        // since port - 1 would wrap around for it.
        const bool connected = port == 0 || d->downstream[port - 1] != nullptr;
        const bool child = port > 0 && connected;
        // Port 0 reads 0x06, a downstream port with a device 0x0e and an empty one 0xf0; a
        // disabled port has bit 0 set as well.
        if (address == 8) {
            // Line states: 0b11 (nothing attached) or 0b00; child, connected, bias, disabled.
            v = (connected ? 0u : 0xf0u) | (child ? 0x08u : 0u) | (connected ? 0x06u : 0u) |
                (d->phyPortDisabled[port] ? 0x01u : 0u);
        } else if (address == 9) {
            // Addresses 10 to 15 of this page match neither branch and read 0.
            v = connected ? 2u << 5 : 0u;  // negotiated S400
        }
    } else {
        static constexpr uint8_t kVendorPage[8] = {0x01, 0x00, 0x4f, 0x52, 0x4c, 0x53, 0x49, 0x4d};
        v = kVendorPage[address - 8];
    }
    *value = v;
    return {};
}

// Takes the same addresses as ReadPhyRegister. A write to a read-only register succeeds and
// changes nothing, but its address and value must still be in range.
Error SimulatedBus::WritePhyRegister(const VelGuid& guid, unsigned int page, unsigned int port,
                                     unsigned int address, unsigned int value) {
    std::lock_guard lock(m_mutex);
    SimDevice* d = FindLocked(guid);
    if (d == nullptr) {
        return Unknown();
    }
    if (d->description.interfaceType != InterfaceType::Ieee1394) {
        return NotOn("the IEEE 1394 bus");
    }
    if (Error e = CheckPhyAddress(page, port, address); e != ErrorType::Ok) {
        return e;
    }
    if (value > 0xff) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "PHY register value " + std::to_string(value) + " is wider than 8 bits");
    }
    bool reset = false;
    switch (address) {
        case 1:  // gap count; IBR starts a bus reset
            // The reset bit is acted on but not stored: writing 0x7f leaves a gap count of 0x3f
            // and starts a reset.
            d->phyGapCount = value & 0x3f;
            reset = (value & 0x40) != 0;
            break;
        case 4:  // the jitter bits are fixed
            // Mask 0xc7 takes the writable bits from the caller and 0x38 keeps the stored ones:
            // with 0x08 stored, writing 0xff gives 0xcf.
            d->phyReg4 = static_cast<uint8_t>((value & 0xc7) | (d->phyReg4 & 0x38));
            break;
        case 5:  // ISBR starts a short bus reset and reads back 0
            d->phyReg5 = static_cast<uint8_t>(value & ~0x40u);
            reset = (value & 0x40) != 0;
            break;
        case 7:
            // Bit 4 is dropped, so 0xff reads back as 0xef.
            d->phyReg7 = static_cast<uint8_t>(value & 0xef);
            break;
        case 8:
            // On page 1 this address belongs to the vendor's page, which is read-only. On page 0
            // only the disable bit is stored; ReadPhyRegister works out the other bits from what
            // is plugged in.
            if (page == 0) {
                d->phyPortDisabled[port] = (value & 1) != 0;
            }
            break;
        default:  // read-only
            break;
    }
    // Comes after the switch, so the new register value is already stored when the reset is
    // announced.
    if (reset) {
        PostBusEvent(BusCallbackType::BusReset, 0);
    }
    return {};
}

// Packs the speed into bits 0 to 3, the link state into 4 to 7, the port into 8 to 15 and the tier
// into 16 to 19. An active USB 3 camera on port 2 of a hub that is plugged into the root hub reads
// 0x20204.
Error SimulatedBus::GetUsbLinkInfo(const VelGuid& guid, unsigned int* value) {
    std::lock_guard lock(m_mutex);
    const SimDevice* d = FindLocked(guid);
    if (d == nullptr) {
        return Unknown();
    }
    if (!IsUsb(*d)) {
        return NotOn("USB");
    }
    const bool usb3 = d->description.interfaceType == InterfaceType::Usb3;
    const unsigned int speed = usb3 ? 4 : 3;
    // Over-current wins over suspension when both are set; GetUsbPortStatus applies the same
    // order.
    const unsigned int state = d->overCurrent ? 4 : d->suspended ? 3 : 0;
    *value = speed | state << 4 | (d->port & 0xff) << 8 | (UsbTierLocked(*d) & 0xf) << 16;
    return {};
}

// The low half holds the port's present state and the high half the changes gathered in
// portChange, which reading does not clear. An active USB 2 port reads 0x503 in the low half, an
// active USB 3 port 0x203.
Error SimulatedBus::GetUsbPortStatus(const VelGuid& guid, unsigned int* value) {
    std::lock_guard lock(m_mutex);
    const SimDevice* d = FindLocked(guid);
    if (d == nullptr) {
        return Unknown();
    }
    if (!IsUsb(*d)) {
        return NotOn("USB");
    }
    unsigned int status = 0x1;  // connected
    if (!d->overCurrent) {
        status |= 0x2;  // enabled
    }
    if (d->overCurrent) {
        status |= 0x8;
    }
    // Above the shared low bits the two layouts differ: USB 2 has a suspend bit and its power bit
    // at 0x100, while USB 3 has a link state field from bit 5 and its power bit at 0x200. A
    // suspended USB 3 port therefore has 0x263 in the low half.
    if (d->description.interfaceType == InterfaceType::Usb2) {
        status |= (d->suspended ? 0x4u : 0u) | 0x100u | 0x400u;  // power, high speed
    } else {
        const unsigned int linkState = d->overCurrent ? 4 : d->suspended ? 3 : 0;
        status |= linkState << 5 | 0x200u;  // power; speed 0: 5 Gb/s
    }
    *value = status | (d->portChange & 0xffff) << 16;
    return {};
}

Error SimulatedBus::IsCameraControlable(const VelGuid& guid, bool* controlable) {
    std::lock_guard lock(m_mutex);
    const SimDevice* d = FindLocked(guid);
    if (d == nullptr) {
        return Unknown();
    }
    if (!d->description.isCamera) {
        return ORLEX_ERROR(ErrorType::NotSupported, "the device is not a camera");
    }
    if (d->gige) {
        // The bus lock is taken before the device lock, here and in ForceIPAddress. Code that
        // needs both must keep this order, or two threads can deadlock.
        std::lock_guard deviceLock(const_cast<SimDevice*>(d)->mutex);
        *controlable = !d->gige->ControlledElsewhere();
        return {};
    }
    *controlable = !d->controlledElsewhere;
    return {};
}

Error SimulatedBus::ForceIPAddress(const std::array<uint8_t, 6>& mac,
                                   const std::array<uint8_t, 4>& ip,
                                   const std::array<uint8_t, 4>& mask,
                                   const std::array<uint8_t, 4>& gateway) {
    std::lock_guard lock(m_mutex);
    for (const auto& d : m_devices) {
        if (d->gige && d->description.macAddress == mac) {
            // The description is read under either lock, so it changes under both.
            std::lock_guard deviceLock(d->mutex);
            d->description.ipAddress = ip;
            d->description.subnetMask = mask;
            d->description.defaultGateway = gateway;
            // The camera model gets the same three values as the description, so that the two
            // agree once both locks are released.
            d->gige->SetAddress(ip, mask, gateway);
            return {};
        }
    }
    return ORLEX_ERROR(ErrorType::NotFound, "no simulated GigE camera has this MAC address");
}

}  // namespace Orlex::sim

namespace Orlex::Simulation {

std::vector<VelGuid> Buses() {
    return sim::SimulatedBus::Instance()->Buses();
}

bool SetControlledElsewhere(const VelGuid& guid, bool controlled) {
    return sim::SimulatedBus::Instance()->Modify(guid, [&](sim::SimDevice& d) {
        if (!d.description.isCamera) {
            return false;
        }
        if (d.gige) {
            // A GigE camera that this application controls refuses the other application.
            std::lock_guard deviceLock(d.mutex);
            // Any lapse of the heartbeat is dealt with before the other application's claim is
            // tried below. RunStream clears stopRequested as it ends, so the flag is raised only
            // while a run exists; otherwise it could be left standing with no stream to consume
            // it.
            if (d.gige->Traffic(0, sim::ClockNs(d)) && d.streamRun != 0) {
                d.stopRequested = true;  // the heartbeat lapsed: the stream stops
                // The stream thread may be in an untimed wait for a trigger or a frame request and
                // would not see the flag without this.
                d.streamCv.notify_all();
            }
            return d.gige->SetControlledElsewhere(controlled, sim::ClockNs(d));
        }
        d.controlledElsewhere = controlled;
        return true;
    });
}

bool SetGigEPathMtu(const VelGuid& guid, uint32_t mtu) {
    return sim::SimulatedBus::Instance()->Modify(guid, [&](sim::SimDevice& d) {
        if (!d.gige) {
            return false;
        }
        // RunStream fetches its link settings for each block under this same mutex, so a change
        // cannot land in the middle of that.
        std::lock_guard deviceLock(d.mutex);
        d.gige->SetPathMtu(mtu);
        return true;
    });
}

bool SetGigEPacketFaults(const VelGuid& guid, const GigEPacketFaults& faults) {
    return sim::SimulatedBus::Instance()->Modify(guid, [&](sim::SimDevice& d) {
        if (!d.gige) {
            return false;
        }
        std::lock_guard deviceLock(d.mutex);
        d.gige->SetPacketFaults(faults);
        return true;
    });
}

bool GetGigEPacketCounters(const VelGuid& guid, GigEPacketCounters* counters) {
    if (counters == nullptr) {
        return false;
    }
    return sim::SimulatedBus::Instance()->Modify(guid, [&](sim::SimDevice& d) {
        if (!d.gige) {
            return false;
        }
        // RunStream adds the totals of a whole block under this mutex, so the copy never holds
        // part of one.
        std::lock_guard deviceLock(d.mutex);
        *counters = d.gige->PacketCounters();
        return true;
    });
}

// Leaves the stream's own state alone: no stop is requested and no thread is woken here.
// SetControlledElsewhere shows how a lapse reported by Traffic ends a stream.
bool ExpireHeartbeat(const VelGuid& guid) {
    return sim::SimulatedBus::Instance()->Modify(guid, [&](sim::SimDevice& d) {
        if (!d.gige) {
            return false;
        }
        std::lock_guard deviceLock(d.mutex);
        d.gige->ExpireHeartbeat();
        return true;
    });
}

bool SuspendPort(const VelGuid& guid, bool suspended) {
    return sim::SimulatedBus::Instance()->Modify(guid, [&](sim::SimDevice& d) {
        if (!sim::IsUsb(d)) {
            return false;
        }
        // Only a real change is recorded; setting the same state again still returns true. The
        // bits accumulate, so suspending and then resuming leaves the change bit set.
        if (d.suspended != suspended) {
            d.suspended = suspended;
            // USB 2: C_PORT_SUSPEND; USB 3: C_PORT_LINK_STATE.
            d.portChange |= d.description.interfaceType == InterfaceType::Usb2 ? 0x4u : 0x40u;
        }
        return true;
    });
}

// GetUsbPortStatus derives the enabled bit from overCurrent, which is why USB 2 records two
// changes, 0x8 and 0x2. If nothing else had changed before, an active USB 2 port then reads
// 0x000a0509 and a USB 3 port 0x00080289.
bool SetOverCurrent(const VelGuid& guid, bool overCurrent) {
    return sim::SimulatedBus::Instance()->Modify(guid, [&](sim::SimDevice& d) {
        if (!sim::IsUsb(d)) {
            return false;
        }
        if (d.overCurrent != overCurrent) {
            d.overCurrent = overCurrent;
            // C_PORT_OVER_CURRENT, and on USB 2 C_PORT_ENABLE as the port goes off or on.
            d.portChange |= d.description.interfaceType == InterfaceType::Usb2 ? 0xau : 0x8u;
        }
        return true;
    });
}

}  // namespace Orlex::Simulation
