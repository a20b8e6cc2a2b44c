#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {

// One process-wide implementation of a platform interface. The application installs the
// Linux implementations at start-up; tests install doubles. Static libraries only, so each
// executable has exactly one slot per interface (and per tag, where one interface serves in two
// roles).
template <class Interface, class Tag = Interface>
class ServiceSlot {
public:
    static Interface& get()
    {
        Interface* p = slot().load(std::memory_order_acquire);
        if (!p) {
            std::fprintf(stderr, "vantu dictate: a platform service was used before it was installed\n");
            std::abort();
        }
        return *p;
    }
    static Interface* tryGet() { return slot().load(std::memory_order_acquire); }
    static void set(Interface* implementation) { slot().store(implementation, std::memory_order_release); }

private:
    static std::atomic<Interface*>& slot()
    {
        static std::atomic<Interface*> instance{nullptr};
        return instance;
    }
};

} // namespace platform
