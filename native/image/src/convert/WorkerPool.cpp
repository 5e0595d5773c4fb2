#include "native/image/src/convert/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Orlex::detail {

namespace {

// One submission: tasks are claimed by index; the submitter waits until all are done.
struct Batch {
    std::size_t count = 0;
    void (*task)(void*, std::size_t) = nullptr;
    void* context = nullptr;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;  // guarded by the pool's mutex
    unsigned helpers = 0;  // workers still allowed to join, guarded by the pool's mutex

    // Claims and runs tasks until none are left; returns how many it ran.
    std::size_t Drain() {
        std::size_t ran = 0;
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            task(context, i);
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
        const unsigned threads = std::min<std::size_t>(Threads(), count);
        if (threads <= 1) {
            for (std::size_t i = 0; i < count; ++i) {
                task(context, i);
            }
            return;
        }
        auto batch = std::make_shared<Batch>();
        batch->count = count;
        batch->task = task;
        batch->context = context;
        {
            std::lock_guard lock(m_mutex);
            StartWorkers(threads - 1);
            batch->helpers = threads - 1;
            m_queue.push_back(batch);
        }
        m_wake.notify_all();
        const std::size_t ran = batch->Drain();
        std::unique_lock lock(m_mutex);
        batch->done += ran;
        // Nobody else may join once the tasks are all claimed.
        std::erase(m_queue, batch);
        m_finished.wait(lock, [&] { return batch->done == batch->count; });
    }

    unsigned Threads() const {
        const unsigned cap = m_cap.load(std::memory_order_relaxed);
        return cap == 0 ? DefaultThreads() : cap;
    }

    void SetThreads(unsigned threads) { m_cap.store(threads, std::memory_order_relaxed); }

  private:
    void StartWorkers(unsigned wanted) {
        while (m_workers.size() < wanted) {
            m_workers.emplace_back([this] { Work(); });
            pthread_setname_np(m_workers.back().native_handle(), "orlex-image");
        }
    }

    void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                return;
            }
            std::shared_ptr<Batch> batch = m_queue.front();
            if (--batch->helpers == 0) {
                m_queue.pop_front();
            }
            lock.unlock();
            const std::size_t ran = batch->Drain();
            lock.lock();
            batch->done += ran;
            if (batch->done == batch->count) {
                m_finished.notify_all();
            }
            if (!m_queue.empty() && m_queue.front() == batch && batch->next >= batch->count) {
                m_queue.pop_front();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<std::shared_ptr<Batch>> m_queue;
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
