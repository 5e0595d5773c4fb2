#pragma once

#include <Orlex/Export.h>

namespace Orlex::detail {

// The processors the calling thread may run on now (sched_getaffinity: taskset, a container's
// CPU set, cgroup cpusets), at least 1. Every thread pool of the library sizes itself from this
// rather than from the machine's processor count, which ignores such limits.
ORLEX_API unsigned UsableProcessors();

}  // namespace Orlex::detail
