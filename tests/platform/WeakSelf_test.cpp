// A callback that outlives its object finds nothing to call.
#include "platform/WeakSelf.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Counter {
    int calls = 0;
    std::function<void()> callback()
    {
        return [weak = self.weak()] {
            if (auto* counter = weak.get())
                ++counter->calls;
        };
    }
    platform::WeakSelf<Counter> self{this};
};

TEST(WeakSelfTest, ACallbackReachesItsObjectWhileItLivesAndNothingAfterwards)
{
    auto counter = std::make_unique<Counter>();
    const std::function<void()> callback = counter->callback();
    const platform::WeakSelf<Counter>::Weak weak = counter->self.weak();
    callback();
    EXPECT_EQ(counter->calls, 1);
    EXPECT_EQ(weak.get(), counter.get());
    counter.reset();
    EXPECT_FALSE(weak);
    callback(); // the sanitizer build sees a use after free here otherwise
}

TEST(WeakSelfTest, AnEmptyWeakNamesNoObject)
{
    const platform::WeakSelf<Counter>::Weak weak;
    EXPECT_EQ(weak.get(), nullptr);
}

} // namespace
