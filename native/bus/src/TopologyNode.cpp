/*
 * Holds one node of a bus tree as a value: its identity and types, the nodes below it and its
 * ports. AddChild stores the child as it is at that moment, so a tree is built from the leaves
 * upwards; later changes to the original do not reach the parent.
 */
#include <Orlex/TopologyNode.h>

namespace Orlex {

TopologyNode::TopologyNode() = default;
TopologyNode::TopologyNode(const TopologyNode& other) = default;
TopologyNode& TopologyNode::operator=(const TopologyNode& other) = default;
TopologyNode::~TopologyNode() = default;

void TopologyNode::Set(const VelGuid& guid, int32_t deviceId, NodeType nodeType,
                       InterfaceType interfaceType) {
    m_guid = guid;
    m_deviceId = deviceId;
    m_nodeType = nodeType;
    m_interfaceType = interfaceType;
}

VelGuid TopologyNode::GetGuid() const {
    return m_guid;
}

int32_t TopologyNode::GetDeviceId() const {
    return m_deviceId;
}

NodeType TopologyNode::GetNodeType() const {
    return m_nodeType;
}

InterfaceType TopologyNode::GetInterfaceType() const {
    return m_interfaceType;
}

unsigned int TopologyNode::GetNumChildren() const {
    return static_cast<unsigned int>(m_children.size());
}

TopologyNode TopologyNode::GetChild(unsigned int position) const {
    // Returns a copy, so changing it leaves this node as it was. A position past the end gives a
    // default node, not an error.
    return position < m_children.size() ? m_children[position] : TopologyNode();
}

void TopologyNode::AddChild(const TopologyNode& child) {
    m_children.push_back(child);
}

unsigned int TopologyNode::GetNumPorts() const {
    return static_cast<unsigned int>(m_ports.size());
}

PortType TopologyNode::GetPortType(unsigned int position) const {
    // A position past the end looks the same as an unconnected port; GetNumPorts tells them apart.
    return position < m_ports.size() ? m_ports[position] : PortType::NotConnected;
}

void TopologyNode::AddPort(PortType port) {
    m_ports.push_back(port);
}

}  // namespace Orlex
