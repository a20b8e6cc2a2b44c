#include "speechservice/ServiceContactRecord.h"

#include "speechservice/LocalASRSidecarClient.h"

#include <gtest/gtest.h>

// A record made later is the client's while it lives; the one before comes back untouched, so
// a test's findings never reach the next one.
TEST(ServiceContactRecord, TheNewestLivingRecordIsTheClientsAndTheEarlierOneComesBackUntouched)
{
    ServiceContactRecord outer;
    outer.confirmedAliveAt = 12.0;
    outer.portTakenByAnother = true;
    {
        ServiceContactRecord inner;
        EXPECT_EQ(&ServiceContactRecord::current(), &inner);
        EXPECT_FALSE(LocalASRSidecarClient::lastConfirmedAliveAt().has_value());
        EXPECT_FALSE(LocalASRSidecarClient::servicePortTakenByAnother());
        inner.portTakenByAnother = true;
        inner.confirmedAliveAt = 99.0;
    }
    EXPECT_EQ(&ServiceContactRecord::current(), &outer);
    EXPECT_EQ(LocalASRSidecarClient::lastConfirmedAliveAt(), 12.0);
    EXPECT_TRUE(LocalASRSidecarClient::servicePortTakenByAnother());
}
