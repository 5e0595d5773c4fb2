#pragma once

#include <cstdint>
#include <vector>

#include <Orlex/Enumerations.h>
#include <Orlex/Export.h>
#include <Orlex/VelGuid.h>

namespace Orlex {

enum class NodeType : int32_t { Computer = 0, Bus = 1, Camera = 2, Node = 3 };
enum class PortType : int32_t { NotConnected = 1, ConnectedToParent = 2, ConnectedToChild = 3 };

// One node of the bus tree: the computer at the root, a bus, a camera or another node (a hub).
// A value: copies hold their own children. Its queries are virtual, in this order after the
// destructor: Set, GetGuid, GetDeviceId, GetNodeType, GetInterfaceType, GetNumChildren,
// GetChild, AddChild, GetNumPorts, GetPortType.
class ORLEX_API TopologyNode {
  public:
    TopologyNode();
    TopologyNode(const TopologyNode& other);
    TopologyNode& operator=(const TopologyNode& other);
    virtual ~TopologyNode();

    // Sets the node's own values; children and ports stay.
    virtual void Set(const VelGuid& guid, int32_t deviceId, NodeType nodeType,
                     InterfaceType interfaceType);
    virtual VelGuid GetGuid() const;
    virtual int32_t GetDeviceId() const;
    virtual NodeType GetNodeType() const;
    virtual InterfaceType GetInterfaceType() const;
    virtual unsigned int GetNumChildren() const;
    // The child at `position`, a copy; a default node when there is none there.
    virtual TopologyNode GetChild(unsigned int position) const;
    // Appends a copy of `child`.
    virtual void AddChild(const TopologyNode& child);
    virtual unsigned int GetNumPorts() const;
    // The port at `position`; NotConnected when there is none there.
    virtual PortType GetPortType(unsigned int position) const;
    // Appends a port.
    void AddPort(PortType port);

  private:
    VelGuid m_guid{};
    int32_t m_deviceId = 0;
    NodeType m_nodeType = NodeType::Computer;
    InterfaceType m_interfaceType = InterfaceType::Unknown;
    std::vector<TopologyNode> m_children;
    std::vector<PortType> m_ports;
};

}  // namespace Orlex
