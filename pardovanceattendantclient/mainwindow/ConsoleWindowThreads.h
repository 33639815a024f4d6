// The handle through which the main window's logic starts and stops the windows shown as dialog
// threads (CWinThread objects, which run on the GUI thread).
#pragma once

#include "CWinThread.h"
#include "MainWindowView.h"

#include <memory>

class CWindowThreadHandle : public IWindowThread
{
public:
    explicit CWindowThreadHandle(std::shared_ptr<CWinThread> thread) : m_pThread(std::move(thread)) {}
    bool Stop(DWORD waitMs) override;
    bool HasEnded() const override { return !m_pThread || m_pThread->HasEnded(); }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetPostCloseOnOK(bool post) override;

private:
    std::shared_ptr<CWinThread> m_pThread;
};
