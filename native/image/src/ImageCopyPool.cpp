/*
 * Copies images into pixel blocks that are reused from one copy to the next, which saves an
 * allocation for each frame. Copy takes a fitting idle block or allocates one, wraps it in a
 * shared_ptr whose deleter is ReturnToPool, and gives it to the destination image. When the last
 * holder lets go, the deleter passes the block to State::Return, which keeps or frees it. The
 * mutex in State guards the idle list and the open flag, since blocks may come back on another
 * thread.
 */
#include <Orlex/Image.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "native/image/src/PixelStorage.h"

namespace Orlex {

struct ImageCopyPool::State {
    struct Block {
        unsigned char* pixels;
        std::size_t size;
    };

    explicit State(unsigned int maxIdleBuffers) : maxIdle(maxIdleBuffers) {}
    ~State() {
        for (const Block& block : idle) {
            detail::FreePixelBlock(block.pixels, block.size);
        }
    }

    // Takes back a block whose last holder let go; frees it when the pool is full or closed.
    void Return(unsigned char* pixels, std::size_t size) noexcept {
        {
            std::lock_guard lock(mutex);
            if (open && idle.size() < maxIdle) {
                // An exception leaving this noexcept function would end the program, so a failed
                // push_back falls through to the free below.
                try {
                    idle.push_back({pixels, size});
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        detail::FreePixelBlock(pixels, size);
    }

    std::mutex mutex;
    std::vector<Block> idle;  // reserved to maxIdle, so Return does not allocate
    const unsigned int maxIdle;
    bool open = true;
};

// Hands a block back to its pool; the state outlives the pool while blocks are out.
struct ImageCopyPool::ReturnToPool {
    std::shared_ptr<State> state;
    // A deleter receives just the pointer, so the size travels here for the later fit test and for
    // FreePixelBlock.
    std::size_t size;
    void operator()(unsigned char* pixels) const noexcept { state->Return(pixels, size); }
};

ImageCopyPool::ImageCopyPool(unsigned int maxIdle)
    : m_state(std::make_shared<State>(std::max(1u, maxIdle))) {
    m_state->idle.reserve(m_state->maxIdle);
}

ImageCopyPool::~ImageCopyPool() {
    std::vector<State::Block> idle;
    {
        std::lock_guard lock(m_state->mutex);
        // Blocks still lent out find open false on their return and are freed instead of being
        // kept.
        m_state->open = false;
        idle.swap(m_state->idle);
    }
    for (const State::Block& block : idle) {
        detail::FreePixelBlock(block.pixels, block.size);
    }
}

unsigned int ImageCopyPool::IdleBuffers() const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<unsigned int>(m_state->idle.size());
}

Error ImageCopyPool::Copy(const Image& src, Image& dest) {
    // Adopting new storage would replace the very pixels to be read, so a self-copy ends here.
    if (&src == &dest) {
        return {};
    }
    const std::size_t needed = src.GetData() != nullptr ? src.GetDataSize() : 0;
    State::Block block{nullptr, 0};
    State::Block tooSmall{nullptr, 0};
    {
        std::lock_guard lock(m_state->mutex);
        auto& idle = m_state->idle;
        // The smallest idle block that holds the frame.
        auto best = idle.end();
        // With idle sizes 100, 400 and 300 and 250 needed, 400 is taken first and then 300
        // replaces it. If 500 were needed, none fits and the 100 block is dropped below.
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if (it->size >= needed && (best == idle.end() || it->size < best->size)) {
                best = it;
            }
        }
        if (best != idle.end()) {
            block = *best;
        } else if (!idle.empty()) {
            // Frames grew: the smallest idle block will not be used again soon.
            best = std::min_element(idle.begin(), idle.end(),
                                    [](const auto& a, const auto& b) { return a.size < b.size; });
            tooSmall = *best;
        }
        if (best != idle.end()) {
            *best = idle.back();
            idle.pop_back();
        }
    }
    if (tooSmall.pixels != nullptr) {
        detail::FreePixelBlock(tooSmall.pixels, tooSmall.size);
    }
    if (block.pixels == nullptr) {
        bool zeroed = false;
        // An empty source still gets one byte, so a null pointer here means a failed allocation.
        block = {detail::AllocatePixelBlock(std::max<std::size_t>(needed, 1), zeroed),
                 std::max<std::size_t>(needed, 1)};
        if (block.pixels == nullptr) {
            return ORLEX_ERROR(
                ErrorType::MemoryAllocationFailed,
                "Could not allocate " + std::to_string(needed) + " bytes for an image copy");
        }
    }
    std::shared_ptr<unsigned char> storage;
    try {
        storage = std::shared_ptr<unsigned char>(block.pixels, ReturnToPool{m_state, block.size});
    } catch (const std::bad_alloc&) {
        // The deleter has handed the block back.
        return ORLEX_ERROR(ErrorType::MemoryAllocationFailed,
                           "Could not allocate the storage of an image copy");
    }
    dest.AdoptStorage(std::move(storage), static_cast<unsigned int>(block.size));
    return dest.DeepCopy(&src);
}

}  // namespace Orlex
