#include "MainWindowView.h"

#include "Logger.h"

bool IsWindowThreadRunning(const std::shared_ptr<IWindowThread>& thread)
{
    return thread && !thread->HasEnded();
}

void EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name, DWORD waitMs)
{
    if (!thread)
        return;
    // Forgotten first: what the window hands back while it ends finds no window to act on.
    std::shared_ptr<IWindowThread> stopping = std::move(thread);
    thread.reset();
    if (!stopping->Stop(waitMs))
        PV_LOG_ERR << (name ? name : "A window") << " did not end within " << waitMs << " ms";
    if (name && *name)
        PV_LOG << "Stopped " << name;
}
