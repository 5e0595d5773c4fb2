#pragma once

#include <Orlex/ImageStatistics.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedImageStatistics.h>

namespace OrlexManaged::detail {

// The owned native statistics object; the statistics object keeps ownership. Throws
// std::logic_error after Dispose.
ORLEX_MANAGED_API Orlex::ImageStatistics* GetNativeImageStatistics(
    ManagedImageStatistics& statistics);

struct ORLEX_MANAGED_API StatisticsAccess {
    static Orlex::ImageStatistics* Native(ManagedImageStatistics& statistics);
};

}  // namespace OrlexManaged::detail
