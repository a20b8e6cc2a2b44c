// A key monitor lasts exactly as long as its one subscription.
#include "platform/KeyEventSource.h"

#include "doubles/FakeKeyEventSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

using platform::KeyEventKind;
using platform::KeyMonitorScope;
using platform::KeyMonitorSubscription;

namespace {

// A copy would leave two owners of one monitor, and both would try to remove it.
static_assert(!std::is_copy_constructible_v<KeyMonitorSubscription> && !std::is_copy_assignable_v<KeyMonitorSubscription>);
static_assert(std::is_nothrow_move_constructible_v<KeyMonitorSubscription>);

constexpr auto kind = KeyEventKind::keyDown;
constexpr auto scope = KeyMonitorScope::otherApplications;

// The handler keeps a pointer to this object, so it must stay where it is while a subscription
// lives.
struct Counted {
    FakeKeyEventSource keys;
    int heard = 0;
    KeyMonitorSubscription subscribe()
    {
        return keys.addMonitor(kind, scope, [this](const platform::KeyEvent&) { ++heard; });
    }
    int monitors() const { return keys.monitorCount(kind, scope); }
};

TEST(KeyMonitorSubscriptionTest, TheMonitorGoesWithItsSubscription)
{
    Counted c;
    {
        const KeyMonitorSubscription subscription = c.subscribe();
        EXPECT_TRUE(subscription);
        EXPECT_EQ(c.monitors(), 1);
    }
    EXPECT_EQ(c.monitors(), 0);
    c.keys.send(kind, 8, 0);
    EXPECT_EQ(c.heard, 0);
}

// After the move, neither a reset nor an assignment on the emptied object may touch the monitor
// that the second one now owns.
TEST(KeyMonitorSubscriptionTest, AMoveHandsTheMonitorOnAndTheEmptiedOneRemovesNothing)
{
    Counted c;
    KeyMonitorSubscription first = c.subscribe();
    KeyMonitorSubscription second = std::move(first);
    EXPECT_FALSE(first);
    first.reset();
    first = KeyMonitorSubscription();
    EXPECT_EQ(c.monitors(), 1);
    c.keys.send(kind, 8, 0);
    EXPECT_EQ(c.heard, 1);
    second.reset();
    EXPECT_FALSE(second);
    EXPECT_EQ(c.monitors(), 0);
}

TEST(KeyMonitorSubscriptionTest, AssigningOverALiveSubscriptionRemovesItsMonitor)
{
    Counted c;
    KeyMonitorSubscription held = c.subscribe();
    // The right side runs first, so two monitors exist for a moment; the assignment then has to
    // drop the older one, leaving one.
    held = c.subscribe();
    EXPECT_EQ(c.monitors(), 1);
    held = KeyMonitorSubscription();
    EXPECT_EQ(c.monitors(), 0);
}

TEST(KeyMonitorSubscriptionTest, ARefusedMonitorGivesAnEmptySubscription)
{
    Counted c;
    c.keys.refuseScope(scope);
    const KeyMonitorSubscription subscription = c.subscribe();
    EXPECT_FALSE(subscription);
    // The refusal must show in the count as well: nothing was installed, so there is nothing to
    // remove.
    EXPECT_EQ(c.keys.installCount(), 0);
}

// The source goes first (the platform's at quit): the subscription then does nothing, which
// the sanitizer build would catch as a use after free otherwise.
TEST(KeyMonitorSubscriptionTest, OutlivingItsSourceIsHarmless)
{
    // On the heap, so that the source can be destroyed while the subscription is still in scope.
    auto c = std::make_unique<Counted>();
    KeyMonitorSubscription subscription = c->subscribe();
    c.reset();
    // The subscription notices that its source has gone and turns empty without being reset.
    EXPECT_FALSE(subscription);
    subscription.reset();
}

} // namespace
