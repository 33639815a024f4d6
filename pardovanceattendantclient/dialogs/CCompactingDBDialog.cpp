/*
 * Runs a caller-supplied compaction on a worker thread behind a frameless busy window. Opening the
 * dialog posts the start to its queue, the start launches the worker, and the finished worker
 * posts the close to the same queue. The worker gets its own copies of the function and the queue
 * pointer and leaves ending the dialog to the dialog's thread.
 */
#include "CCompactingDBDialog.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "QwdTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

CCompactingDBDialog::CCompactingDBDialog(std::function<bool()> compaction, CWnd* pParent)
    : CDialog(1086, pParent), m_compaction(std::move(compaction)), m_pQueue(CCallQueue::Create())
{
    PV_TRACE("CCompactingDBDialog::CCompactingDBDialog");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ConsoleLook::PrepareDialog(this);
    setStyleSheet("CCompactingDBDialog { border: 1px solid rgb(138,154,168); }");
    auto* mark = new QLabel;
    mark->setPixmap(QwdTheme::Mark(40));
    auto* text = DialogKit::Label("Compacting Database, please wait...");
    auto* busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(10);
    auto* right = new QVBoxLayout;
    right->addWidget(text);
    right->addWidget(busy);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(16);
    layout->addWidget(mark);
    layout->addLayout(right, 1);
    setFixedWidth(360);
}

CCompactingDBDialog::~CCompactingDBDialog()
{
    // Joined first because destroying a joinable std::thread ends the program, and so that the
    // worker's last Post finds the queue still open.
    if (m_worker.joinable())
        m_worker.join();
    m_pQueue->Close();
}

BOOL CCompactingDBDialog::OnInitDialog()
{
    PV_TRACE("CCompactingDBDialog::OnInitDialog");
    CDialog::OnInitDialog();
    // The work starts once the window is up, so the text is painted first.
    m_pQueue->Post([this] { OnCompact(); });
    return TRUE;
}

void CCompactingDBDialog::OnCompact()
{
    PV_TRACE("CCompactingDBDialog::OnCompact");
    // Assigning over a joinable thread would call std::terminate, so a second start is ignored.
    if (!m_worker.joinable())
        m_worker = std::thread(&CCompactingDBDialog::doCompactingThread, m_compaction, m_pQueue, this);
}

void CCompactingDBDialog::doCompactingThread(std::function<bool()> compaction,
                                             std::shared_ptr<CCallQueue> queue, CCompactingDBDialog* dialog)
{
    PV_TRACE("CCompactingDBDialog::doCompactingThread");
    bool ok = false;
    // An empty function counts as a failure: ok stays false, the error is logged and the dialog
    // still closes.
    if (compaction)
        ok = compaction();
    if (!ok)
        PV_LOG_ERR << "compacting database failed although it was necessary...";
    queue->Post([dialog] { dialog->OnCloseDialog(); });
}

void CCompactingDBDialog::OnCloseDialog()
{
    PV_TRACE("CCompactingDBDialog::OnCloseDialog");
    // Posting this call is the worker's last step, so the join hardly waits.
    if (m_worker.joinable())
        m_worker.join();
    EndDialog(IDOK);
}
