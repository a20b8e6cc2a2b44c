#pragma once

#include <memory>

namespace platform {

// How a callback that may outlive an object which is no QObject (a timer, a queued reply, a
// handler installed elsewhere) learns whether the object is still there. The object keeps one
// as a member, constructed with `this`; its callbacks hold weak() and ask it for the object,
// which is null once the member is gone. QObjects use QPointer instead. Main thread.
template <typename T>
class WeakSelf {
public:
    class Weak {
    public:
        Weak() = default;
        // The object, or null once it is gone.
        T* get() const
        {
            const std::shared_ptr<T*> self = self_.lock();
            return self ? *self : nullptr;
        }
        explicit operator bool() const { return get() != nullptr; }

    private:
        friend class WeakSelf;
        explicit Weak(std::weak_ptr<T*> self) : self_(std::move(self)) {}
        std::weak_ptr<T*> self_;
    };

    explicit WeakSelf(T* self) : self_(std::make_shared<T*>(self)) {}
    ~WeakSelf() { *self_ = nullptr; }
    WeakSelf(const WeakSelf&) = delete;
    WeakSelf& operator=(const WeakSelf&) = delete;

    Weak weak() const { return Weak(self_); }

private:
    const std::shared_ptr<T*> self_;
};

} // namespace platform
