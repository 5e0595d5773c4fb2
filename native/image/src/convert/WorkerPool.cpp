#include "native/image/src/convert/WorkerPool.h"

#include "native/core/src/Processors.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Orlex::detail {

namespace {

// How long a thread that waits polls before it sleeps. The submitter waits for the helpers'
// last tasks, typically a fraction of one task; a worker that finished waits for the next
// submission, which in a stream of conversions comes within microseconds (statistics after
// a conversion, the next frame of a fast camera). Both are far shorter than a sleep and a
// wake-up on a futex (tens of microseconds on a loaded or virtual machine). A thread that
// finds nothing within the budget sleeps; an idle pool takes no processor time.
constexpr auto kSpinSubmitter = std::chrono::microseconds(200);
constexpr auto kSpinWorker = std::chrono::microseconds(50);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `ready` for up to `budget`; true when it became true.
template <class F>
bool SpinFor(std::chrono::microseconds budget, F&& ready) {
    const auto until = std::chrono::steady_clock::now() + budget;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return true;
            }
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until) {
            return ready();
        }
    }
}

// One submission, on the submitter's stack: tasks are claimed by index; the submitter waits
// until every task is done and no worker still refers to the batch. Nothing is allocated per
// submission.
struct Batch {
    std::size_t count = 0;
    void (*task)(void*, std::size_t) = nullptr;
    void* context = nullptr;
    // Written by the threads that claim tasks, each on its own cache line.
    alignas(64) std::atomic<std::size_t> next{0};
    // Tasks not yet run plus workers that joined and have not left; the batch is finished at
    // 0. A worker's last access to the batch is the decrement that leaves it.
    alignas(64) std::atomic<std::size_t> pending{0};
    // Guarded by the pool's mutex:
    unsigned helpers = 0;   // workers that may still join
    Batch* link = nullptr;  // the queue
    // The first exception a task threw (out of memory, say); rethrown to the submitter.
    std::mutex errorMutex;
    std::exception_ptr error;

    // Claims and runs tasks until none are left; returns how many it ran. A task that throws
    // still counts as run, so that the submitter is not left waiting for it.
    std::size_t Drain() {
        std::size_t ran = 0;
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                task(context, i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) {
                    error = std::current_exception();
                }
            }
            ++ran;
        }
        return ran;
    }

    bool Finished() const { return pending.load(std::memory_order_acquire) == 0; }
};

// The processors this process may run on when the pool is first used (taskset, a container's
// CPU set), at most 16: more threads than that would only take turns on the same processors.
unsigned AllowedProcessors() {
    return std::clamp(UsableProcessors(), 1u, 16u);
}

unsigned DefaultThreads() {
    static const unsigned threads = AllowedProcessors();
    return threads;
}

// The cap set by SetThreads (0: the default). Kept outside the pool so that a pool started
// again after fork() keeps it.
std::atomic<unsigned> g_cap{0};

class Pool {
  public:
    static Pool& Instance();

    ~Pool() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers) {
            t.join();
        }
    }

    void Run(std::size_t count, void (*task)(void*, std::size_t), void* context) {
        const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(Threads(), count));
        if (threads <= 1) {
            for (std::size_t i = 0; i < count; ++i) {
                task(context, i);
            }
            return;
        }
        Batch batch;
        batch.count = count;
        batch.task = task;
        batch.context = context;
        batch.helpers = threads - 1;
        batch.pending.store(count, std::memory_order_relaxed);
        unsigned sleeping = 0;
        {
            std::lock_guard lock(m_mutex);
            StartWorkers(threads - 1);
            Push(&batch);
            sleeping = m_sleeping;
        }
        // Polling workers see the queue; only sleeping ones need the system call.
        for (unsigned i = 0; i < std::min(sleeping, threads - 1); ++i) {
            m_wake.notify_one();
        }
        const std::size_t ran = batch.Drain();
        batch.pending.fetch_sub(ran, std::memory_order_acq_rel);
        {
            std::lock_guard lock(m_mutex);
            Remove(&batch);  // nobody joins once the tasks are all claimed
        }
        if (!SpinFor(kSpinSubmitter, [&] { return batch.Finished(); })) {
            std::unique_lock lock(m_mutex);
            m_finished.wait(lock, [&] { return batch.Finished(); });
        }
        if (batch.error) {
            std::rethrow_exception(batch.error);
        }
    }

    unsigned Threads() const {
        const unsigned cap = g_cap.load(std::memory_order_relaxed);
        return cap == 0 ? DefaultThreads() : cap;
    }

    void SetThreads(unsigned threads) { g_cap.store(threads, std::memory_order_relaxed); }

    Pool* m_forsaken = nullptr;  // the pool of the parent, when this one started after fork()

  private:
    void Push(Batch* batch) {
        Batch** end = &m_head;
        while (*end != nullptr) {
            end = &(*end)->link;
        }
        batch->link = nullptr;
        *end = batch;
        m_queued.store(true, std::memory_order_relaxed);
    }

    void Remove(Batch* batch) {
        for (Batch** p = &m_head; *p != nullptr; p = &(*p)->link) {
            if (*p == batch) {
                *p = batch->link;
                break;
            }
        }
        m_queued.store(m_head != nullptr, std::memory_order_relaxed);
    }

    void StartWorkers(unsigned wanted) {
        while (m_workers.size() < wanted) {
            m_workers.emplace_back([this] { Work(); });
            pthread_setname_np(m_workers.back().native_handle(), "orlex-image");
        }
    }

    void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_stop && m_head == nullptr) {
                lock.unlock();
                SpinFor(kSpinWorker, [&] { return m_queued.load(std::memory_order_relaxed); });
                lock.lock();
                ++m_sleeping;
                m_wake.wait(lock, [&] { return m_stop || m_head != nullptr; });
                --m_sleeping;
            }
            if (m_stop) {
                return;
            }
            Batch* batch = m_head;
            batch->pending.fetch_add(1, std::memory_order_relaxed);
            if (--batch->helpers == 0) {
                Remove(batch);
            }
            lock.unlock();
            const std::size_t ran = batch->Drain();
            // The last access to the batch: afterwards the submitter may return.
            const bool last =
                batch->pending.fetch_sub(ran + 1, std::memory_order_acq_rel) == ran + 1;
            if (last) {
                // Taking the mutex orders this notification after a submitter that checked
                // the batch under it and went to sleep.
                lock.lock();
                lock.unlock();
                m_finished.notify_all();
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    Batch* m_head = nullptr;
    std::vector<std::thread> m_workers;
    unsigned m_sleeping = 0;            // workers waiting on m_wake
    std::atomic<bool> m_queued{false};  // m_head != nullptr, for workers that poll
    bool m_stop = false;
};

std::atomic<Pool*> g_pool{nullptr};
Pool* g_forsaken = nullptr;  // see ForgetPoolInChild

// A child of fork() has only the thread that forked: the parent's workers, and any lock one of
// them held, do not exist in it. Destroying or using that pool would wait for them forever
// (exit() in the child joined them). The child leaves the pool's memory as it is, still
// referred to so that it is not reported as a leak, and starts a new pool on first use.
void ForgetPoolInChild() {
    Pool* old = g_pool.exchange(nullptr, std::memory_order_relaxed);
    if (old != nullptr) {
        old->m_forsaken = g_forsaken;
        g_forsaken = old;
    }
}

// Stops the workers at process exit.
struct PoolOwner {
    PoolOwner() { (void)pthread_atfork(nullptr, nullptr, &ForgetPoolInChild); }
    ~PoolOwner() { delete g_pool.exchange(nullptr, std::memory_order_acq_rel); }
};

Pool& Pool::Instance() {
    static PoolOwner owner;
    Pool* pool = g_pool.load(std::memory_order_acquire);
    if (pool == nullptr) {
        // Workers start on first submission, so a pool that loses the race costs nothing.
        auto* fresh = new Pool;
        if (g_pool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
            pool = fresh;
        } else {
            delete fresh;
        }
    }
    return *pool;
}

}  // namespace

void WorkerPool::Run(std::size_t count, void (*task)(void*, std::size_t), void* context) {
    Pool::Instance().Run(count, task, context);
}

unsigned WorkerPool::Threads() {
    return Pool::Instance().Threads();
}

void WorkerPool::SetThreads(unsigned threads) {
    Pool::Instance().SetThreads(threads);
}

}  // namespace Orlex::detail
