// The image workers: a task that throws (out of memory, say) neither ends the process nor
// leaves the submitter waiting; the exception reaches the submitter after every task ran.

#include <gtest/gtest.h>

#include <atomic>
#include <new>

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

}  // namespace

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
