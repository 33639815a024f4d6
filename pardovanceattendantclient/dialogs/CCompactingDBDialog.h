// "Compacting Database, please wait...": shown at exit while a worker compacts the user's call
// log; it closes itself when the worker is done (also after a failure) and cannot be closed by the
// user.
#pragma once

#include "CDialog.h"

#include <functional>
#include <thread>

class CCompactingDBDialog : public CDialog
{
public:
    explicit CCompactingDBDialog(CWnd* pParent = nullptr);
    ~CCompactingDBDialog() override;

    // The work (compacting the user database by default; tests give their own); false on failure.
    void SetCompaction(std::function<bool()> compaction) { m_compaction = std::move(compaction); }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    LRESULT OnCompact(WPARAM, LPARAM);
    LRESULT OnCloseDialog(WPARAM, LPARAM);
    static void doCompactingThread(CCompactingDBDialog* dialog, HWND hWnd);

    std::function<bool()> m_compaction;
    std::thread m_worker;
};
