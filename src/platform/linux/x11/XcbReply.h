#pragma once

#include <cstdlib>
#include <memory>

namespace platform {

// xcb allocates each reply for the caller with malloc; the caller frees it.
struct FreeWithStdFree {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

// A reply xcb allocated for the caller, freed when its owner goes. Move-only, so one reply has
// one owner.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, FreeWithStdFree>;

} // namespace platform
