#include "native/core/src/Processors.h"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace Orlex::detail {

unsigned UsableProcessors() {
    // The kernel refuses a set smaller than its own CPU mask (EINVAL), so the set grows until it
    // fits; machines with more than 1024 processors need more than a cpu_set_t.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            break;
        }
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) {
            if (count > 0) {
                return static_cast<unsigned>(count);
            }
            break;
        }
        if (error != EINVAL) {
            break;
        }
    }
    const unsigned machine = std::thread::hardware_concurrency();
    return machine == 0 ? 1u : machine;
}

}  // namespace Orlex::detail
