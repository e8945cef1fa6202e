// The polling lightning listener of libNimbaraInt.so, through the exports and through the virtual
// call a cloud layer makes on each strike (LightningListener::LightningStruck).
#include <NimbaraInt.h>

#include <Nimbara/CloudLayer.h>

#include <gtest/gtest.h>

extern "C" int NimbaraIntHeaderIsC(void);

namespace {

// What a layer holds: the library's listener interface.
Nimbara::LightningListener* AsLayerSees(NbLightningListener listener)
{
    return reinterpret_cast<Nimbara::LightningListener*>(listener);
}

struct Strike {
    bool struck;
    double x, y, z;
};

Strike Poll(NbLightningListener listener)
{
    Strike s{false, -1, -1, -1};
    s.struck = PollLightning(listener, &s.x, &s.y, &s.z);
    return s;
}

TEST(FlatListener, KeepsTheLatestStrikeUntilPolledOnce)
{
    NbLightningListener listener = CreateLightningListener();
    ASSERT_NE(listener, nullptr);
    Strike fresh = Poll(listener);
    EXPECT_FALSE(fresh.struck);
    EXPECT_EQ(fresh.x, 0);
    EXPECT_EQ(fresh.y, 0);
    EXPECT_EQ(fresh.z, 0);

    AsLayerSees(listener)->LightningStruck(10, 200, -3000);
    AsLayerSees(listener)->LightningStruck(-40, 350, -2500);
    Strike first = Poll(listener);
    EXPECT_TRUE(first.struck);
    EXPECT_EQ(first.x, -40);
    EXPECT_EQ(first.y, 350);
    EXPECT_EQ(first.z, -2500);
    // Nothing new: false, and the position of the latest strike again.
    Strike second = Poll(listener);
    EXPECT_FALSE(second.struck);
    EXPECT_EQ(second.z, -2500);

    // Null outputs are skipped, and the poll still clears the flag.
    AsLayerSees(listener)->LightningStruck(1, 2, 3);
    EXPECT_TRUE(PollLightning(listener, nullptr, nullptr, nullptr));
    EXPECT_FALSE(PollLightning(listener, nullptr, nullptr, nullptr));
    DeleteLightningListener(listener);
}

// A listener the host made itself keeps no strike for the interface to poll.
TEST(FlatListener, PollRefusesListenersItDidNotMake)
{
    struct HostListener : Nimbara::LightningListener {
        void LightningStruck(double, double, double) override { ++strikes; }
        int strikes = 0;
    } host;
    host.LightningStruck(1, 2, 3);
    double x = 7, y = 7, z = 7;
    EXPECT_FALSE(PollLightning(reinterpret_cast<NbLightningListener>(&host), &x, &y, &z));
    EXPECT_EQ(x, 7);
    EXPECT_FALSE(PollLightning(nullptr, &x, &y, &z));
    DeleteLightningListener(nullptr);
}

TEST(FlatHeader, CompilesAsC)
{
    EXPECT_EQ(NimbaraIntHeaderIsC(), 1);
}

}  // namespace
