#pragma once

#include <memory>
#include <vector>

#include <Orlex/TopologyNode.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedTopologyNode.h>

namespace OrlexManaged::detail {

// The library's internal access to topology nodes.
struct ORLEX_MANAGED_API TopologyAccess {
    // Builds a public tree from a native one (the constructor from a native node).
    static ManagedTopologyNode FromNative(const Orlex::TopologyNode& node);
    static const std::vector<std::shared_ptr<ManagedTopologyNode>>& Children(
        const ManagedTopologyNode& node);
    static const std::vector<ManagedTopologyNode::PortType>& Ports(const ManagedTopologyNode& node);
};

}  // namespace OrlexManaged::detail
