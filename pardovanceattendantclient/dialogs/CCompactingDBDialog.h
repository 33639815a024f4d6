// "Compacting Database, please wait...": shown at exit while a worker compacts the user's call
// log; it closes itself when the worker is done (also after a failure) and cannot be closed by the
// user.
#pragma once

#include "CDialog.h"
#include "CallQueue.h"

#include <functional>
#include <memory>
#include <thread>

class CCompactingDBDialog : public CDialog
{
public:
    // The work: compacting the user's database; false on failure.
    explicit CCompactingDBDialog(std::function<bool()> compaction, CWnd* pParent = nullptr);
    ~CCompactingDBDialog() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void OnCompact();
    void OnCloseDialog();
    // The worker: runs the compaction, then has the dialog's thread close it.
    static void doCompactingThread(std::function<bool()> compaction, std::shared_ptr<CCallQueue> queue,
                                   CCompactingDBDialog* dialog);

    std::function<bool()> m_compaction;
    // Runs the start of the work and the close on the dialog's thread, after what it is doing.
    std::shared_ptr<CCallQueue> m_pQueue;
    std::thread m_worker;
};
