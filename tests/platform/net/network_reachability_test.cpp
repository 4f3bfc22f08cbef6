/*
 * Holds reachability to one contract twice: on the object the system supplies and on one whose
 * status is set by hand. A QSignalSpy records the change signals, so their number and the status
 * each one carries can be checked against the steps that caused them.
 */
#include "platform/net/network_reachability.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

using platform::net::FixedNetworkReachability;
using platform::net::NetworkReachability;
using Status = NetworkReachability::Status;

// Whatever backend the machine has (none, on a bare test machine), the system's
// reachability answers, and a second one made beside it answers the same.
TEST(NetworkReachabilityTest, SystemReachabilityAnswersWithOrWithoutABackend) {
    const auto first = NetworkReachability::system();
    ASSERT_NE(first, nullptr);
    const Status status = first->status();
    EXPECT_TRUE(status == Status::Unknown || status == Status::NotReachable || status == Status::Reachable);
    // Unknown counts as reachable: only a definite NotReachable turns the answer to false.
    EXPECT_EQ(first->reachableOrUnknown(), status != Status::NotReachable);

    QSignalSpy changes(first.get(), &NetworkReachability::statusChanged);
    const auto second = NetworkReachability::system();
    // Lets queued events run, so a late change signal would reach the spy before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(second->status(), first->status());
    EXPECT_TRUE(changes.isEmpty());
}

TEST(NetworkReachabilityTest, FixedReachabilityTellsOnlyRealChanges) {
    FixedNetworkReachability reachability(Status::Unknown);
    EXPECT_TRUE(reachability.reachableOrUnknown());
    QSignalSpy changes(&reachability, &NetworkReachability::statusChanged);

    reachability.setStatus(Status::Unknown);  // the same: nothing
    reachability.setStatus(Status::NotReachable);
    EXPECT_FALSE(reachability.reachableOrUnknown());
    reachability.setStatus(Status::NotReachable);
    reachability.setStatus(Status::Reachable);

    // Four calls, two signals: the first repeats the starting Unknown and the third repeats
    // NotReachable.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).at(0).value<Status>(), Status::NotReachable);
    EXPECT_EQ(changes.at(1).at(0).value<Status>(), Status::Reachable);
}
