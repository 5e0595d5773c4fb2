#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedVelGuid.h>

namespace Orlex {
class TopologyNode;
}

namespace OrlexManaged {

namespace detail {
struct TopologyAccess;
}

// One node of the bus tree that ManagedBusManager::GetTopology returns: the computer at the
// root, then buses, cameras and other nodes, each with its ports. A snapshot that never refers
// back to the device library. A copy shares the identifier object and the child and port lists
// of the node it was copied from. Immutable but for the identifier's public words.
class ORLEX_MANAGED_API ManagedTopologyNode {
  public:
    enum class NodeType : int32_t { Computer = 0, Bus = 1, Camera = 2, Node = 3 };
    enum class PortType : int32_t { NotConnected = 1, ConnectedToParent = 2, ConnectedToChild = 3 };

    ManagedTopologyNode(const ManagedTopologyNode& other);
    ManagedTopologyNode& operator=(const ManagedTopologyNode&) = delete;
    virtual ~ManagedTopologyNode();

    // The node's own identifier object, not a copy.
    std::shared_ptr<ManagedVelGuid> GetGuid() const;
    int32_t GetDeviceId() const;
    NodeType GetNodeType() const;
    InterfaceType GetInterfaceType() const;
    uint32_t GetNumChildren() const;
    // The stored child itself; std::out_of_range at or beyond the count.
    std::shared_ptr<ManagedTopologyNode> GetChild(uint32_t position) const;
    uint32_t GetNumPorts() const;
    // std::out_of_range at or beyond the count.
    PortType GetPortType(uint32_t position) const;
    // Does nothing: the node holds no native object.
    void Dispose();

  private:
    friend struct detail::TopologyAccess;
    // Builds the node and, depth first, its whole subtree.
    explicit ManagedTopologyNode(const Orlex::TopologyNode& node);
    const std::vector<std::shared_ptr<ManagedTopologyNode>>& GetChildren() const;
    const std::vector<PortType>& GetPorts() const;

    std::shared_ptr<ManagedVelGuid> m_guid;
    int32_t m_deviceId = 0;
    InterfaceType m_interfaceType = InterfaceType::Unknown;
    NodeType m_nodeType = NodeType::Computer;
    std::shared_ptr<std::vector<std::shared_ptr<ManagedTopologyNode>>> m_children;
    std::shared_ptr<std::vector<PortType>> m_ports;
};

}  // namespace OrlexManaged
