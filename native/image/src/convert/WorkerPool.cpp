#include "native/image/src/convert/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Orlex::detail {

namespace {

// One submission, on the submitter's stack: tasks are claimed by index; the submitter waits
// until every task is done and no worker still refers to the batch. Nothing is allocated per
// submission.
struct Batch {
    std::size_t count = 0;
    void (*task)(void*, std::size_t) = nullptr;
    void* context = nullptr;
    std::atomic<std::size_t> next{0};
    // Guarded by the pool's mutex:
    std::size_t done = 0;
    unsigned helpers = 0;   // workers that may still join
    unsigned active = 0;    // workers working on it now
    Batch* link = nullptr;  // the queue
    // The first exception a task threw (out of memory, say); rethrown to the submitter.
    std::mutex errorMutex;
    std::exception_ptr error;

    // Claims and runs tasks until none are left; returns how many it ran. A task that throws
    // still counts as run, so that the submitter is not left waiting for it.
    std::size_t Drain() {
        std::size_t ran = 0;
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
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
};

unsigned DefaultThreads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw == 0 ? 1u : hw, 1u, 16u);
}

class Pool {
  public:
    static Pool& Instance() {
        static Pool pool;
        return pool;
    }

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
        {
            std::lock_guard lock(m_mutex);
            StartWorkers(threads - 1);
            Push(&batch);
        }
        for (unsigned i = 0; i + 1 < threads; ++i) {
            m_wake.notify_one();
        }
        const std::size_t ran = batch.Drain();
        std::unique_lock lock(m_mutex);
        batch.done += ran;
        Remove(&batch);  // nobody joins once the tasks are all claimed
        m_finished.wait(lock, [&] { return batch.done == batch.count && batch.active == 0; });
        if (batch.error) {
            std::rethrow_exception(batch.error);
        }
    }

    unsigned Threads() const {
        const unsigned cap = m_cap.load(std::memory_order_relaxed);
        return cap == 0 ? DefaultThreads() : cap;
    }

    void SetThreads(unsigned threads) { m_cap.store(threads, std::memory_order_relaxed); }

  private:
    void Push(Batch* batch) {
        Batch** end = &m_head;
        while (*end != nullptr) {
            end = &(*end)->link;
        }
        batch->link = nullptr;
        *end = batch;
    }

    void Remove(Batch* batch) {
        for (Batch** p = &m_head; *p != nullptr; p = &(*p)->link) {
            if (*p == batch) {
                *p = batch->link;
                return;
            }
        }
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
            m_wake.wait(lock, [&] { return m_stop || m_head != nullptr; });
            if (m_stop) {
                return;
            }
            Batch* batch = m_head;
            ++batch->active;
            if (--batch->helpers == 0) {
                Remove(batch);
            }
            lock.unlock();
            const std::size_t ran = batch->Drain();
            lock.lock();
            batch->done += ran;
            --batch->active;
            if (batch->done == batch->count && batch->active == 0) {
                m_finished.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    Batch* m_head = nullptr;
    std::vector<std::thread> m_workers;
    bool m_stop = false;
    std::atomic<unsigned> m_cap{0};
};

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
