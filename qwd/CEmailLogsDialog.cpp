/*
 * Opening the dialog starts a worker thread that zips the logs; its finish message switches the
 * controls from waiting to ready. Send then starts a second run of the same thread member to hand
 * the archive to the mail program, and that run's message closes the dialog. The zip worker writes
 * the archive path and result into the dialog, so handlers join it before reading them. Cancelling
 * during collection only raises a flag; the window closes when the finish message arrives.
 */
#include "CEmailLogsDialog.h"

#include "CColorButton.h"
#include "CLabel.h"
#include "CLogsArchive.h"
#include "CMessageBoxDialog.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "QwdNotifyMessages.h"
#include "QwdResource.h"
#include "QwdStrings.h"
#include "QwdTheme.h"
#include "SendMapiMail.h"
#include "UiText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <cstdio>
#include <ctime>

namespace
{
constexpr int kWidth = 480;
constexpr int kHeight = 372;
// Archives older than this are deleted when the next archive is made.
constexpr long kArchiveKeepSeconds = 3600;

// Plain text is forced because QLabel otherwise guesses the format, and a text that looks like
// markup would be rendered as such.
QLabel* MakeText(QWidget* parent, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
} // namespace

CEmailLogsDialog::CEmailLogsDialog(CWnd* pParent, EPVCDisplayOption displayOption)
    : CDialog(IDD_EMAIL_LOGS, pParent), m_displayOption(displayOption)
{
    setWindowTitle("Email Application Logs");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QwdTheme::PrepareWindow(this, false);
    setFixedSize(kWidth, kHeight);

    m_pIntroduction = RegisterControl(
        IDC_INTRODUCTION, MakeText(this, "Your application logs are being collected in order to prepare an email for "
                                         "Support.\r\n\r\nNote: No personal information is being captured as part of "
                                         "this process."));
    m_pCaseIdCaption = RegisterControl(IDC_CASE_ID_CAPTION, MakeText(this, "Case ID"));
    m_pCaseId = RegisterControl(IDC_CASE_ID, new QLineEdit(this));
    m_pOtherClientText = RegisterControl(
        IDC_OTHER_CLIENT_TEXT,
        MakeText(this, "To use an email client other than your default client, please send an email to\r\n"));
    m_pSupportAddress = RegisterControl(IDC_SUPPORT_ADDRESS, new CLabel(this));
    m_pAttachText = RegisterControl(
        IDC_ATTACH_TEXT, MakeText(this, "with a description of the case scenario and attach the file at the link below:"));
    m_pPathText = RegisterControl(IDC_ZIP_PATH, MakeText(this, "Path to zip"));
    // Selectable, so the user can copy the path when attaching the archive in another mail client.
    m_pPathText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pWaitText = RegisterControl(IDC_WAIT_TEXT, MakeText(this, "Please wait while your logs are collected ..."));
    m_pSend = RegisterControl(IDOK, new CColorButton("Send", this));
    m_pCancel = RegisterControl(IDCANCEL, new CColorButton("Cancel", this));

    QFont bold = m_pWaitText->font();
    bold.setBold(true);
    m_pWaitText->setFont(bold);
    QFont path = m_pPathText->font();
    path.setItalic(true);
    m_pPathText->setFont(path);

    // Common left margin and usable width, 480 - 48 = 432. The introduction starts 56 further
    // right to leave room for the 44 pixel mark that paintEvent draws at x 24.
    const int x = 24;
    const int w = kWidth - 48;
    m_pIntroduction->setGeometry(x + 56, 18, w - 56, 66);
    m_pCaseIdCaption->setGeometry(x, 98, 70, 26);
    m_pCaseId->setGeometry(x + 74, 98, 200, 26);
    m_pOtherClientText->setGeometry(x, 136, w, 38);
    m_pSupportAddress->setGeometry(x, 176, w, 20);
    m_pAttachText->setGeometry(x, 202, w, 36);
    m_pPathText->setGeometry(x, 242, w, 40);
    m_pWaitText->setGeometry(x, 284, w, 20);
    // Send spans x 248 to 348 (480 - 200 - 32) and Cancel starts at 356 (480 - 100 - 24), which
    // leaves a gap of 8 between them.
    m_pSend->setGeometry(kWidth - 2 * 100 - 32, kHeight - 48, 100, 30);
    m_pCancel->setGeometry(kWidth - 100 - 24, kHeight - 48, 100, 30);

    QObject::connect(m_pSend, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    // Both messages are posted by the worker thread, so widgets are changed only in these handlers
    // and not on the worker.
    AddMessageHandler(WM_APP_FINISHED_ZIPPING_FILES, &CEmailLogsDialog::OnFinishedZippingFiles);
    AddMessageHandler(WM_APP_MAIL_HANDED_OVER, &CEmailLogsDialog::OnMailHandedOver);
}

CEmailLogsDialog::~CEmailLogsDialog()
{
    // The worker writes to this object: it ends before the object goes (a collection still
    // running stops at its next read).
    m_bCancel = true;
    // This also waits for a running mail hand-over, which does not look at the cancel flag.
    // Destroying a std::thread that is still joinable would terminate the program.
    JoinWorker();
}

// Does nothing when no worker was started or it was already joined, so callers need not check
// first. It has to run before m_worker is assigned again, because assigning to a joinable
// std::thread terminates the program.
void CEmailLogsDialog::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// No member mirrors a control here; the case id is read straight from its field when Send is
// pressed.
bool CEmailLogsDialog::DoDataExchange(bool)
{
    return true;
}

BOOL CEmailLogsDialog::OnInitDialog()
{
    PV_TRACE("CEmailLogsDialog::OnInitDialog");
    CDialog::OnInitDialog();
    m_nBackgroundId = BackgroundBitmapForDisplayOption(m_displayOption);
    m_background = QPixmap(QString(":/bmp/%1.png").arg(m_nBackgroundId));
    m_pPathText->setText(QString());
    m_pSupportAddress->SetMailLink(TRUE, FALSE)
        .SetText(QwdLoadString(IDS_SUPPORT_ADDRESS))
        .SetTextColor(RGB(17, 22, 126))
        .SetLinkCursor(Qt::PointingHandCursor)
        .SetTransparent(TRUE);
    m_pSend->SetConsoleColors();
    m_pCancel->SetConsoleColors();
    SetControlsInZippingState();

    JoinWorker();
    // The flags are reset before the worker starts: a cancel flag left set from an earlier run
    // would stop the new collection.
    m_bArchiveMade = false;
    m_bCancel = false;
    m_bCancelling = false;
    m_strLogsFolder = GetLogsDirectory();
    if (m_strLogsFolder.IsEmpty())
    {
        // Nothing is read from or written to an unknown place (such as the file-system root).
        PV_LOG_ERR << "the Logs folder is not known: no logs are collected";
        // This call enables every control and hides the wait text, so the error text and the
        // disabled Send have to be set after it.
        SetControlsInZippingDoneState();
        m_pWaitText->setText(ToQString(QwdLoadString(IDS_LOGS_FOLDER_UNKNOWN)));
        m_pWaitText->setVisible(true);
        m_pPathText->clear();
        m_pSend->setEnabled(false);
        return TRUE;
    }
    m_bZipping = true;
    m_worker = std::thread([this] { ZipFilesThread(this); });
    return TRUE;
}

// Thread entry. The message goes out only after ZipFiles has returned, so the path and result are
// final when the handler runs and its join is short.
UINT CEmailLogsDialog::ZipFilesThread(void* pParam)
{
    auto* dialog = static_cast<CEmailLogsDialog*>(pParam);
    dialog->ZipFiles();
    ::PostMessage(dialog->GetSafeHwnd(), WM_APP_FINISHED_ZIPPING_FILES, 0, 0);
    return 0;
}

void CEmailLogsDialog::ZipFiles()
{
    PV_TRACE("CEmailLogsDialog::ZipFiles");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form is used because this runs on the worker, while localtime shares one
    // static buffer between threads.
    localtime_r(&now, &local);
    // The archive holds callers' names and numbers: it goes into the user's own folder.
    CString folder;
    const bool folderMade = CLogsArchive::MakeArchiveFolder(folder);
    const CString path = folder + "/" + CLogsArchive::ArchiveName(local);
    // Stored before the folder check, so that the failure text can name the path even when no
    // archive was made.
    m_strArchivePath = path;
    if (!folderMade)
    {
        m_bArchiveMade = false;
        return;
    }
    CLogsArchive::RemoveOldArchives(folder, path, kArchiveKeepSeconds);
    m_bArchiveMade = CLogsArchive::Zip(m_strLogsFolder, path, nullptr, SLogsArchiveBounds(), &m_bCancel);
}

LRESULT CEmailLogsDialog::OnFinishedZippingFiles(WPARAM, LPARAM)
{
    // Joining first makes the worker's writes visible here; m_strArchivePath is a plain string
    // without a lock.
    JoinWorker();
    m_bZipping = false;
    if (m_bCancelling)
    {
        // The worker may have finished the archive before it saw the flag.
        if (m_bArchiveMade && !m_strArchivePath.IsEmpty())
            std::remove(m_strArchivePath);
        m_bArchiveMade = false;
        EndDialog(IDCANCEL);
        return 1;
    }
    SetControlsInZippingDoneState();
    // On failure the path is cleared and Send disabled again, undoing part of the call above.
    // Cancel stays enabled as the way out.
    if (!m_bArchiveMade)
    {
        CString text;
        text.Format(QwdLoadString(IDS_LOGS_ARCHIVE_FAILED), m_strArchivePath.GetString());
        m_pWaitText->setText(ToQString(text));
        m_pWaitText->setVisible(true);
        m_pPathText->clear();
        m_pSend->setEnabled(false);
    }
    return 1;
}

// The case id field is not in this list, so the user can already type into it while the logs are
// collected.
void CEmailLogsDialog::SetControlsInZippingState()
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pPathText, m_pIntroduction, m_pOtherClientText, m_pCaseIdCaption,
                                         m_pSend, m_pSupportAddress, m_pAttachText})
        w->setEnabled(false);
    // The collection can be stopped at any time.
    m_pCancel->setEnabled(true);
    m_pWaitText->setText("Please wait while your logs are collected ...");
    m_pWaitText->setVisible(true);
}

// Used after success and failure alike. It shows the path and enables Send without looking at
// m_bArchiveMade, so a failing caller has to correct both afterwards.
void CEmailLogsDialog::SetControlsInZippingDoneState()
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_pPathText, m_pIntroduction, m_pOtherClientText,
                                                      m_pCaseIdCaption, m_pCancel, m_pSend, m_pSupportAddress,
                                                      m_pAttachText})
        w->setEnabled(true);
    m_pPathText->setText(ToQString(m_strArchivePath));
    m_pWaitText->setVisible(false);
    m_pSupportAddress->SetTextColor(RGB(17, 22, 126));
}

CString CEmailLogsDialog::MakeSubject(const CString& caseId)
{
    CString subject = "Halvendrix Console Logs";
    if (!caseId.IsEmpty())
        subject += " Case ID " + caseId;
    return subject;
}

void CEmailLogsDialog::OnBnClickedOk()
{
    PV_TRACE("CEmailLogsDialog::OnBnClickedOk");
    // OnOK leads here as well, so the state is checked here and not left to the disabled button.
    // m_bSending also keeps a second hand-over from starting.
    if (m_bZipping || m_bSending || !m_bArchiveMade)
        return;
    const CString subject = MakeSubject(FromQString(m_pCaseId->text()));
    const CString to = QwdLoadString(IDS_SUPPORT_ADDRESS);
    const CString attachment = m_strArchivePath;
    m_bSending = true;
    m_pSend->setEnabled(false);
    m_pCancel->setEnabled(false);
    m_pCaseId->setEnabled(false);
    // The mail program may take a while: the hand-over runs on the worker too.
    JoinWorker();
    // The handle and texts are captured by value, so this worker run does not touch the dialog's
    // members.
    const HWND hWnd = GetSafeHwnd();
    m_worker = std::thread([hWnd, to, subject, attachment] {
        const bool ok = SendMapiMail(to, "", "", subject, attachment, "Please specify details");
        ::PostMessage(hWnd, WM_APP_MAIL_HANDED_OVER, ok ? 1 : 0, 0);
    });
}

// wParam is 1 when SendMapiMail succeeded and 0 when it failed. The dialog closes with IDOK in
// both cases, after the warning if there was one, and the archive is kept.
LRESULT CEmailLogsDialog::OnMailHandedOver(WPARAM wParam, LPARAM)
{
    JoinWorker();
    m_bSending = false;
    if (wParam == 0)
    {
        // The archive stays: the user can send it another way.
        CString text;
        text.Format(QwdLoadString(IDS_MAIL_HAND_OVER_FAILED), m_strArchivePath.GetString(),
                    QwdLoadString(IDS_SUPPORT_ADDRESS).GetString());
        MessageBox(this, text, windowTitle().toUtf8().constData(), MB_OK | MB_ICONWARNING);
    }
    EndDialog(IDOK);
    return 1;
}

void CEmailLogsDialog::OnBnClickedCancel()
{
    PV_TRACE("CEmailLogsDialog::OnBnClickedCancel");
    // While mail is being handed over the archive must stay in place, and a repeated cancel has
    // nothing to add to the first.
    if (m_bSending || m_bCancelling)
        return;
    if (m_bZipping)
    {
        // The worker stops at its next read; its message then closes the dialog.
        m_bCancelling = true;
        m_bCancel = true;
        m_pCancel->setEnabled(false);
        m_pWaitText->setText("Cancelling ...");
        return;
    }
    // Reached only with no worker active. After a failed collection m_bArchiveMade is false, so
    // nothing is deleted.
    if (m_bArchiveMade && !m_strArchivePath.IsEmpty())
        std::remove(m_strArchivePath);
    EndDialog(IDCANCEL);
}

// The base handler is not called: the dialog stays open until OnMailHandedOver ends it.
void CEmailLogsDialog::OnOK()
{
    OnBnClickedOk();
}

void CEmailLogsDialog::OnCancel()
{
    // Escape and the close box, as the Cancel button (refused only while the mail is handed over).
    OnBnClickedCancel();
}

CString CEmailLogsDialog::GetLogsDirectory()
{
    CString console = GetInstallationDirectory(InstallDirConsole);
    // Without the trim, a trailing slash would be the last one found, and the Console folder
    // itself would be taken as the parent.
    console.TrimRight("/");
    if (console.IsEmpty())
        return CString();
    const int slash = console.ReverseFind('/');
    // For "/opt/app/Console" the slash is at 8, which gives "/opt/app/Logs". A result of 0
    // ("/Console") would put the logs folder directly under the root, and -1 means there is no
    // parent; both return empty, which OnInitDialog shows as an error.
    if (slash <= 0)
        return CString();
    // The installation's folder of the console is ".../Console": the logs are in ".../Logs".
    return console.Left(slash) + "/Logs";
}

void CEmailLogsDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A picture that could not be loaded leaves a null pixmap, and a plain light fill takes its
    // place.
    if (m_background.isNull())
    {
        painter.fillRect(rect(), QColor(246, 248, 250));
    }
    else
    {
        // Only the left nine tenths of the picture are used, stretched over the whole window: of
        // 1000 pixels in width, the first 900.
        const QRect source(0, 0, static_cast<int>(m_background.width() * 0.9), m_background.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), m_background, source);
    }
    painter.drawPixmap(24, 20, QwdTheme::Mark(44));
    painter.setPen(QColor(0, 0, 0, 40));
    // At y 310 (372 - 62), between the wait text, which ends at 304, and the buttons, which start
    // at 324.
    painter.drawLine(24, height() - 62, width() - 24, height() - 62);
}
