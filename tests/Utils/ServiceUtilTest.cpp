#include "ServiceUtil.h"
#include "TestRoot.h"

#include <cstdlib>
#include <gtest/gtest.h>

// With the pid-file supervisor, a service is a program in the folder of the programs (here the
// folder of this test) that runs when its pid file names it.
TEST(ServiceUtil, StateAndStartThroughThePlatformServiceControl)
{
    TestRoot root;
    setenv("HALVENDRIX_SERVICE_MANAGER", "pidfile", 1);
    EXPECT_EQ(GetServiceState("no-such-service"), -1);
    EXPECT_FALSE(StartServiceByName("no-such-service"));
    EXPECT_EQ(GetServiceState("utils_service_tests"), 1); // present, not running
    unsetenv("HALVENDRIX_SERVICE_MANAGER");
}
