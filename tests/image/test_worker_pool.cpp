// The image workers: a task that throws (out of memory, say) neither ends the process nor
// leaves the submitter waiting; the exception reaches the submitter after every task ran. Every
// task runs exactly once with several submitters at once, and a submission that needs a worker
// gets one whether the workers still poll for work or have gone to sleep, and in a child of
// fork() as well.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "native/image/src/convert/WorkerPool.h"

using Orlex::detail::WorkerPool;

namespace {

struct Count {
    std::atomic<int> ran{0};
    std::size_t failing = 0;
};

void CountOrFail(void* context, std::size_t index) {
    auto& c = *static_cast<Count*>(context);
    if (index % 16 == c.failing) {
        throw std::bad_alloc();
    }
    c.ran.fetch_add(1);
}

struct Tally {
    std::array<std::atomic<int>, 37> runs{};
};

void CountRun(void* context, std::size_t index) {
    static_cast<Tally*>(context)->runs[index].fetch_add(1, std::memory_order_relaxed);
}

// Two tasks that each wait until the other has started: the submission completes only when a
// worker runs one of them.
struct Meeting {
    std::atomic<int> arrived{0};
};

void Meet(void* context, std::size_t) {
    auto& m = *static_cast<Meeting*>(context);
    m.arrived.fetch_add(1);
    while (m.arrived.load() < 2) {
        std::this_thread::yield();
    }
}

}  // namespace

TEST(WorkerPool, EveryTaskRunsOnceWithSeveralSubmittersAtOnce) {
    WorkerPool::SetThreads(3);
    constexpr int kSubmitters = 4;
    constexpr int kRounds = 300;
    std::vector<Tally> tallies(kSubmitters);
    std::vector<std::thread> submitters;
    for (int t = 0; t < kSubmitters; ++t) {
        submitters.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                WorkerPool::Run(tallies[t].runs.size(), &CountRun, &tallies[t]);
            }
        });
    }
    for (std::thread& t : submitters) {
        t.join();
    }
    for (int t = 0; t < kSubmitters; ++t) {
        for (std::size_t i = 0; i < tallies[t].runs.size(); ++i) {
            ASSERT_EQ(tallies[t].runs[i].load(), kRounds) << "submitter " << t << ", task " << i;
        }
    }
    WorkerPool::SetThreads(0);
}

TEST(WorkerPool, ASubmissionGetsAWorkerWhetherItPollsOrSleeps) {
    WorkerPool::SetThreads(2);
    // Back to back: the worker is still polling for the next submission.
    for (int round = 0; round < 200; ++round) {
        Meeting m;
        WorkerPool::Run(2, &Meet, &m);
        ASSERT_EQ(m.arrived.load(), 2);
    }
    // After a pause the worker has gone to sleep and must be woken. (The pause only selects
    // that path; the outcome does not depend on it.)
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Meeting m;
        WorkerPool::Run(2, &Meet, &m);
        ASSERT_EQ(m.arrived.load(), 2);
    }
    WorkerPool::SetThreads(0);
}

// A child of fork() has none of the parent's workers: its submissions need workers of its own,
// and exit() must not wait for the parent's. (Run it in a process of its own, as ctest does:
// after earlier conversions the parent's workers own scratch memory, which the child's leak
// check would report, as those threads do not exist in the child.)
TEST(WorkerPool, AForkedChildStartsItsOwnWorkersAndExits) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer ends a child that starts threads after a threaded fork";
#endif
    WorkerPool::SetThreads(2);
    Meeting before;
    WorkerPool::Run(2, &Meet, &before);  // the parent's worker exists now
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);  // a hang ends the child with SIGALRM
        Meeting m;
        WorkerPool::Run(2, &Meet, &m);
        std::exit(m.arrived.load() == 2 && WorkerPool::Threads() == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    WorkerPool::SetThreads(0);
}

TEST(WorkerPool, ATaskThatThrowsReachesTheSubmitterAfterTheOthersRan) {
    WorkerPool::SetThreads(4);
    for (std::size_t failing : {0u, 7u, 15u}) {
        Count c;
        c.failing = failing;
        EXPECT_THROW(WorkerPool::Run(64, &CountOrFail, &c), std::bad_alloc);
        EXPECT_EQ(c.ran.load(), 60) << "failing tasks " << failing << " mod 16";
    }
    Count fine;
    fine.failing = 99;  // no task fails: the pool still works
    WorkerPool::Run(64, &CountOrFail, &fine);
    EXPECT_EQ(fine.ran.load(), 64);
    WorkerPool::SetThreads(0);
}
