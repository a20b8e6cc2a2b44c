#pragma once

#include <cstdlib>

namespace platform {

// Holds a reply xcb allocated for the caller and frees it when it goes out of scope.
template <typename Reply>
struct FreedXcbReply {
    Reply* reply;
    ~FreedXcbReply() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace platform
