#include "CCompactingDBDialog.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "DialogMessages.h"
#include "Logger.h"
#include "QwdTheme.h"
#include "UserDataAccessManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

CCompactingDBDialog::CCompactingDBDialog(CWnd* pParent) : CDialog(1086, pParent)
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
    AddMessageHandler(WM_APP_START_COMPACTING, &CCompactingDBDialog::OnCompact);
    AddMessageHandler(WM_APP_COMPACTING_DONE, &CCompactingDBDialog::OnCloseDialog);
}

CCompactingDBDialog::~CCompactingDBDialog()
{
    if (m_worker.joinable())
        m_worker.join();
}

BOOL CCompactingDBDialog::OnInitDialog()
{
    PV_TRACE("CCompactingDBDialog::OnInitDialog");
    CDialog::OnInitDialog();
    // The work starts once the window is up, so the text is painted first.
    PostMessage(WM_APP_START_COMPACTING);
    return TRUE;
}

LRESULT CCompactingDBDialog::OnCompact(WPARAM, LPARAM)
{
    PV_TRACE("CCompactingDBDialog::OnCompact");
    if (!m_worker.joinable())
        m_worker = std::thread(&CCompactingDBDialog::doCompactingThread, this, GetSafeHwnd());
    return 0;
}

void CCompactingDBDialog::doCompactingThread(CCompactingDBDialog* dialog, HWND hWnd)
{
    PV_TRACE("CCompactingDBDialog::doCompactingThread");
    bool ok = false;
    if (dialog->m_compaction)
        ok = dialog->m_compaction();
    else if (UserDataAccessManager* store = UserDataAccessManager::Instance())
        ok = store->compactDatabase();
    if (!ok)
        PV_LOG_ERR << "compacting database failed although it was necessary...";
    ::PostMessage(hWnd, WM_APP_COMPACTING_DONE, 0, 0);
}

LRESULT CCompactingDBDialog::OnCloseDialog(WPARAM, LPARAM)
{
    PV_TRACE("CCompactingDBDialog::OnCloseDialog");
    if (m_worker.joinable())
        m_worker.join();
    EndDialog(IDOK);
    return 0;
}
