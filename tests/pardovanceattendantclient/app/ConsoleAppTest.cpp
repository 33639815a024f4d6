// The console program around its main window: the application object starting a downloaded
// installer, and the notification sounds the build writes for it.
#include "CSoundBuffer.h"
#include "CSoundFile.h"
#include "PardovanceAttendantClientApp.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

// The opener and sleeper are replaced, so no installer starts and no time passes; only the retry
// counts are checked.
TEST(ConsoleApp, InstallerStartAttempts)
{
    TestRoot root;
    struct Case
    {
        int succeedOn; // 0: never
        int opens;
        int sleeps;
    };
    // Each failed open is followed by a sleep, even the last: success on attempt 2 gives 2 opens
    // and 1 sleep, while no success gives 4 opens and 4 sleeps.
    for (const Case& c : {Case{1, 1, 0}, Case{2, 2, 1}, Case{0, 4, 4}})
    {
        CPardovanceAttendantClientApp app;
        int opens = 0;
        int sleeps = 0;
        app.SetInstallerOpener(
            [&](const char* path)
            {
                EXPECT_STREQ(path, "/tmp/x/setup.run");
                ++opens;
                // The count is raised before this comparison, so a succeedOn of 0 matches no
                // attempt. RunInstaller must take 42 as started and 2 as failed.
                return opens == c.succeedOn ? 42 : 2;
            });
        app.SetSleeper(
            [&](int ms)
            {
                EXPECT_EQ(ms, 500);
                ++sleeps;
            });
        app.SetInstallerToRun("/tmp/x/setup.run");
        EXPECT_EQ(app.RunInstaller(), c.succeedOn != 0);
        EXPECT_EQ(opens, c.opens);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST(ConsoleSounds, TheBuildsNotificationSoundsAreWaveFilesThePlayerReads)
{
    // build/Sounds, beside build/bin.
    const std::string folder = TestRoot::BinDir() + "/../Sounds/";
    for (const char* name : {"Ring_2.wav", "Chime_high.wav"})
    {
        CSoundFile file(CString(folder + name));
        // Fatal, unlike the checks below, because they use the format and data of an opened file.
        ASSERT_TRUE(file.IsOK()) << name << ": " << file.GetErrorText();
        EXPECT_EQ(file.GetFormat()->wFormatTag, WAVE_FORMAT_PCM) << name;
        EXPECT_EQ(file.GetFormat()->nChannels, 1) << name;
        CSoundBuffer buffer(4096);
        EXPECT_TRUE(file.Read(&buffer)) << name;
    }
}
