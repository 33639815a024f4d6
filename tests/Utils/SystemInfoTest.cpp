/*
 * Checks the text that describes the operating system, first from fixed os-release contents and a
 * hand-filled utsname, then from the machine the test runs on. The fixed cases go through Describe
 * alone, so their results do not depend on the host, while the second test asserts only what holds
 * on any Linux.
 */
#include "SystemInfo.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/utsname.h>

TEST(SystemInfo, DescribesDistributionAndKernel)
{
    struct utsname kernel;
    memset(&kernel, 0, sizeof kernel);
    strcpy(kernel.sysname, "Linux");
    strcpy(kernel.release, "6.1.0-18-amd64");
    strcpy(kernel.machine, "x86_64");
    strcpy(kernel.version, "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
    const std::string kernelText =
        "Linux 6.1.0-18-amd64 x86_64 (Build #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 "
        "(2024-02-01))\n";
    // PRETTY_NAME wins when present; otherwise NAME and VERSION are joined with a space, quotes
    // removed and \" unescaped, and NAME may stand alone.
    struct Case
    {
        std::string osRelease;
        const struct utsname* kernel;
        std::string name, servicePack;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         &kernel, "Debian GNU/Linux 12 (bookworm)", kernelText},
        {"NAME='Fedora Linux'\nVERSION=\"39 (Workstation \\\"Edition\\\")\"\n", &kernel,
         "Fedora Linux 39 (Workstation \"Edition\")", kernelText},
        {"# comment\nNAME=Alpine\n", &kernel, "Alpine", kernelText},
        {"", &kernel, "Linux", kernelText},
        {"", nullptr, "Unknown", ""},
    };
    for (const Case& c : cases)
    {
        std::string name, servicePack;
        CSystemInfo::Describe(c.osRelease, c.kernel, name, servicePack);
        EXPECT_EQ(name, c.name) << c.osRelease;
        EXPECT_EQ(servicePack, c.servicePack) << c.osRelease;
    }
}

TEST(SystemInfo, ThisMachine)
{
    CSystemInfo info;
    EXPECT_EQ(info.DetectVersion(), TRUE);
    EXPECT_FALSE(info.GetWindowsVersionName().IsEmpty());
    char buffer[128];
    // Filled with x so that the terminating zero has to come from the call itself.
    memset(buffer, 'x', sizeof buffer);
    info.GetServicePackInfo(buffer);
    std::string text(buffer);
    ASSERT_LT(text.size(), sizeof buffer);
    EXPECT_EQ(text.rfind("Linux ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    info.GetServicePackInfo(nullptr);
}
