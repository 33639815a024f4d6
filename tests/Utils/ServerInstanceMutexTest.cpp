#include "ServerInstanceMutex.h"
#include "TestRoot.h"
#include "WinError.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(ServerInstanceMutex, TheFirstProcessSeesZeroTheSecond183)
{
    TestRoot root;
    EXPECT_FALSE(CServerInstanceMutex::IsHeldByAnotherProcess());
    CServerInstanceMutex first;
    EXPECT_EQ(first.m_dwLastError, 0u);
    ASSERT_NE(first.m_hMutex, nullptr);
    EXPECT_EQ(GetLastError(), 0u);

    // The second builder is another process, as when a second program instance starts.
    pid_t pid = fork();
    if (pid == 0)
    {
        CServerInstanceMutex second;
        bool ok = second.m_dwLastError == ERROR_ALREADY_EXISTS && !second.m_hMutex &&
                  GetLastError() == ERROR_ALREADY_EXISTS && CServerInstanceMutex::IsHeldByAnotherProcess();
        // The tray monitor's mark is a different one.
        CServerInstanceMutex tray(kTrayInstanceMutexName);
        ok = ok && tray.m_dwLastError == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Closing the handle releases the mark at once, as the console does after its test.
    first.CloseHandle();
    EXPECT_FALSE(CServerInstanceMutex::IsHeldByAnotherProcess());
    CServerInstanceMutex again;
    EXPECT_EQ(again.m_dwLastError, 0u);
}
