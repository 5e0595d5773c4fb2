/*
 * Copies a native topology tree into managed nodes and gives read access to the result.
 * Construction walks the native tree depth first and takes all the data at once, so the getters
 * read stored members without calling the native node. Copies of a node share its GUID object,
 * child list and port list through shared pointers.
 */
#include <OrlexManaged/ManagedTopologyNode.h>

#include <stdexcept>
#include <string>

#include <Orlex/TopologyNode.h>

#include "bus/src/GuidConversion.h"
#include "bus/src/TopologyAccess.h"

namespace OrlexManaged {

namespace {

// Identity conversions of the two nested enumerations.
ManagedTopologyNode::PortType TranslatePortType(Orlex::PortType type) {
    return static_cast<ManagedTopologyNode::PortType>(static_cast<int32_t>(type));
}

ManagedTopologyNode::NodeType TranslateNodeType(Orlex::NodeType type) {
    return static_cast<ManagedTopologyNode::NodeType>(static_cast<int32_t>(type));
}

// Positions from 2147483648 on are out of range whatever the count.
void CheckPosition(const char* operation, uint32_t position, size_t count) {
    // The second test refuses the upper half of the unsigned range, so a caller's -1, which
    // arrives as 4294967295, throws. With a count of 3, position 2 passes and 3 throws; with a
    // count of 0 every position throws.
    if (position >= count || position > 0x7fffffffu) {
        throw std::out_of_range(std::string(operation) + ": position " + std::to_string(position) +
                                " is not below the count " + std::to_string(count));
    }
}

}  // namespace

namespace detail {

ManagedTopologyNode TopologyAccess::FromNative(const Orlex::TopologyNode& node) {
    return ManagedTopologyNode(node);
}

// The reference points into the list that the node shares with its copies, so it is valid only
// while at least one of them exists.
const std::vector<std::shared_ptr<ManagedTopologyNode>>& TopologyAccess::Children(
    const ManagedTopologyNode& node) {
    return node.GetChildren();
}

const std::vector<ManagedTopologyNode::PortType>& TopologyAccess::Ports(
    const ManagedTopologyNode& node) {
    return node.GetPorts();
}

}  // namespace detail

ManagedTopologyNode::ManagedTopologyNode(const Orlex::TopologyNode& node)
    : m_guid(std::make_shared<ManagedVelGuid>()) {
    m_deviceId = node.GetDeviceId();
    m_nodeType = TranslateNodeType(node.GetNodeType());
    m_interfaceType = static_cast<InterfaceType>(static_cast<int32_t>(node.GetInterfaceType()));
    m_children = std::make_shared<std::vector<std::shared_ptr<ManagedTopologyNode>>>();
    m_ports = std::make_shared<std::vector<PortType>>();
    const Orlex::VelGuid guid = node.GetGuid();
    detail::ConvertToManagedGuid(&guid, m_guid.get());
    for (unsigned int i = 0; i < node.GetNumPorts(); ++i) {
        m_ports->push_back(TranslatePortType(node.GetPortType(i)));
    }
    // Each child goes through this same constructor, so the recursion ends at nodes without
    // children and goes as deep as the tree. The native child is needed only for its own
    // iteration.
    for (unsigned int i = 0; i < node.GetNumChildren(); ++i) {
        const Orlex::TopologyNode child = node.GetChild(i);
        m_children->push_back(std::shared_ptr<ManagedTopologyNode>(new ManagedTopologyNode(child)));
    }
}

// A shallow copy: a GUID changed through the pointer from GetGuid changes for every copy, while
// the device id and the two types are separate in each.
ManagedTopologyNode::ManagedTopologyNode(const ManagedTopologyNode& other)
    : m_guid(other.m_guid),
      m_deviceId(other.m_deviceId),
      m_interfaceType(other.m_interfaceType),
      m_nodeType(other.m_nodeType),
      m_children(other.m_children),
      m_ports(other.m_ports) {}

ManagedTopologyNode::~ManagedTopologyNode() = default;

std::shared_ptr<ManagedVelGuid> ManagedTopologyNode::GetGuid() const {
    return m_guid;
}

int32_t ManagedTopologyNode::GetDeviceId() const {
    return m_deviceId;
}

ManagedTopologyNode::NodeType ManagedTopologyNode::GetNodeType() const {
    return m_nodeType;
}

InterfaceType ManagedTopologyNode::GetInterfaceType() const {
    return m_interfaceType;
}

uint32_t ManagedTopologyNode::GetNumChildren() const {
    return static_cast<uint32_t>(m_children->size());
}

std::shared_ptr<ManagedTopologyNode> ManagedTopologyNode::GetChild(uint32_t position) const {
    CheckPosition("GetChild", position, m_children->size());
    return (*m_children)[position];
}

uint32_t ManagedTopologyNode::GetNumPorts() const {
    return static_cast<uint32_t>(m_ports->size());
}

ManagedTopologyNode::PortType ManagedTopologyNode::GetPortType(uint32_t position) const {
    CheckPosition("GetPortType", position, m_ports->size());
    return (*m_ports)[position];
}

// Releases nothing, so the node stays readable afterwards; the shared data goes with its last
// holder.
void ManagedTopologyNode::Dispose() {}

const std::vector<std::shared_ptr<ManagedTopologyNode>>& ManagedTopologyNode::GetChildren() const {
    return *m_children;
}

const std::vector<ManagedTopologyNode::PortType>& ManagedTopologyNode::GetPorts() const {
    return *m_ports;
}

}  // namespace OrlexManaged
