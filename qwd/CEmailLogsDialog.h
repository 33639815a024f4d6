// "Email Application Logs": collects the log files of every program of the system into one ZIP
// archive in the Logs folder (on a worker, as soon as the dialog opens) and hands it to the
// desktop's mail program, addressed to support.
//
// While the archive is being made, Send is disabled; Cancel, Escape and the close box stop the
// worker (it looks at its cancel flag between any two reads) and close the dialog as soon as it
// has stopped, deleting what it made. The archive is bounded (SLogsArchiveBounds), so it is made
// in bounded time whatever the log files are. Send keeps the archive (the mail program reads it
// later; the next run deletes archives older than an hour); a failed hand-over tells the user
// where the archive is. Cancel deletes the archive. An unknown Logs folder is shown as an error,
// and nothing is collected.
#pragma once

#include "CDialog.h"
#include "PVCDisplayOption.h"

#include <QPixmap>

#include <atomic>
#include <thread>

class CColorButton;
class CLabel;
class QLabel;
class QLineEdit;

class CEmailLogsDialog : public CDialog
{
public:
    CEmailLogsDialog(CWnd* pParent, EPVCDisplayOption displayOption);
    ~CEmailLogsDialog() override;

    LRESULT OnFinishedZippingFiles(WPARAM wParam, LPARAM lParam);
    LRESULT OnMailHandedOver(WPARAM wParam, LPARAM lParam);
    void OnBnClickedOk();
    void OnBnClickedCancel();

    // The mail's subject for a case id: "Halvendrix Console Logs", with " Case ID <id>" when given.
    static CString MakeSubject(const CString& caseId);
    // The Logs folder of the installation, "" when it is not known.
    static CString GetLogsDirectory();

    CString GetArchivePath() const { return m_strArchivePath; }
    bool IsZipping() const { return m_bZipping; }
    bool IsCancelling() const { return m_bCancelling; }
    bool HasArchive() const { return m_bArchiveMade; }
    int GetBackgroundBitmapId() const { return m_nBackgroundId; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool DoDataExchange(bool bSaveAndValidate) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ZipFiles();
    static UINT ZipFilesThread(void* pParam);
    void SetControlsInZippingState();
    void SetControlsInZippingDoneState();
    void JoinWorker();

    EPVCDisplayOption m_displayOption;
    QPixmap m_background;
    int m_nBackgroundId = 0;
    CString m_strLogsFolder;
    CString m_strArchivePath;
    std::atomic<bool> m_bArchiveMade{false};
    bool m_bZipping = false;
    bool m_bSending = false;
    // Cancel was asked for while the worker made the archive: the dialog closes when it stops.
    bool m_bCancelling = false;
    std::atomic<bool> m_bCancel{false}; // read by the worker
    std::thread m_worker;

    QLabel* m_pIntroduction;
    QLabel* m_pCaseIdCaption;
    QLineEdit* m_pCaseId;
    QLabel* m_pOtherClientText;
    CLabel* m_pSupportAddress;
    QLabel* m_pAttachText;
    QLabel* m_pPathText;
    QLabel* m_pWaitText;
    CColorButton* m_pSend;
    CColorButton* m_pCancel;
};
