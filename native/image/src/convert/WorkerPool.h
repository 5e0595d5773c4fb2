#pragma once

#include <cstddef>

#include <Orlex/Export.h>

namespace Orlex::detail {

// The device library's pool of image workers, started on first use and stopped at process exit.
// Threads are named "orlex-image". Any thread may submit work; several submissions run at once.
class ORLEX_API WorkerPool {
  public:
    // Runs task(context, i) for every i in [0, count), on the calling thread and up to
    // Threads() - 1 workers, and returns when all have finished. When tasks throw, every task
    // still runs and the first exception is rethrown here, on the submitting thread; failing to
    // start a worker thread throws std::system_error.
    static void Run(std::size_t count, void (*task)(void* context, std::size_t index),
                    void* context);
    // Threads that work on one submission, the caller included (at least 1).
    static unsigned Threads();
    // Caps the threads per submission; 0 restores the default (the processors the process may run
    // on when the pool is first used, at most 16).
    static void SetThreads(unsigned threads);
};

}  // namespace Orlex::detail
