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

// The Communications Manager is started only by the service manager on an installed machine; a
// developer's runtime root starts the program directly.
TEST(ServiceUtil, AnInstalledMachineStartsTheCommunicationsManagerOnlyThroughItsServiceManager)
{
    struct Case
    {
        bool installed;
        bool systemd;
        bool controlled; // a service control is handed out
    } cases[] = {{true, true, true}, {true, false, false}, {false, false, true}, {false, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.installed ? "installed" : "runtime root") + (c.systemd ? ", systemd" : ", none"));
        CServiceControlSettings settings;
        settings.useSystemd = c.systemd;
        std::string why;
        auto control = CreateCommunicationsManagerControl(settings, c.installed, why);
        EXPECT_EQ(control != nullptr, c.controlled);
        EXPECT_EQ(why.empty(), c.controlled) << why;
        if (c.controlled && !c.systemd)
        {
            EXPECT_NE(dynamic_cast<CPidFileServiceControl*>(control.get()), nullptr);
        }
    }
    TestRoot root;
    EXPECT_FALSE(IsInstalledMachine()) << "a runtime root is a developer's";
}
