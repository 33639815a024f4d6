/*
 * Shows the login dialog and moves its values between the widgets and m_model, which holds the
 * state and makes the decisions. The setters fill the model before DoModal; OnInitDialog takes the
 * plan for the showing from BeginShowing, may run the server search, and then fills the fields.
 * OnOK hands the typed login to the model, which must accept the extension before the dialog
 * closes with IDOK and the please-wait thread starts. That thread outlives the showing, so
 * RemoveWarning has to run before another accepted login can start a new one.
 */
#include "CAuthentication.h"

#include "CAutoDiscoverySearching.h"
#include "CColorButton.h"
#include "CGeneralWarningThread.h"
#include "CMessageBoxDialog.h"
#include "CSecureEdit.h"
#include "Logger.h"
#include "QwdMessages.h"
#include "QwdResource.h"
#include "QwdStrings.h"
#include "QwdTheme.h"
#include "UiText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>

namespace
{
// The dialog's geometry, in pixels. The connection options take the 80 pixels that the
// authentication-error layout leaves out.
constexpr int kWidth = 444;
constexpr int kHeight = 374;
constexpr int kBannerHeight = 64;
// Comes off both the height and the button row: 374 becomes 294, and the buttons move from 328 to
// 248, still below the login group, which ends at 224.
constexpr int kAuthErrorShrink = 80;
constexpr int kLabelX = 30;
constexpr int kLabelWidth = 200;
constexpr int kFieldX = 234;
constexpr int kFieldWidth = 180;
constexpr int kRowHeight = 26;
constexpr int kButtonY = 328;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
} // namespace

CAuthentication::CAuthentication(const CString& strExtension, const CString& strPassword, CString strServerIP,
                                 int nServerPort, CWnd* pParent, EAuthType authType, bool bFocusPassword)
    : CDialog(IDD_AUTHENTICATION, pParent), m_model(strExtension, strPassword, strServerIP, nServerPort, authType),
      m_bFocusPassword(bFocusPassword)
{
    setWindowTitle("Halvendrix Console Login");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    QwdTheme::PrepareWindow(this);

    m_pLoginGroup = RegisterControl(IDC_LOGIN_GROUP, new QGroupBox("Login Information", this));
    m_pExtensionLabel = RegisterControl(IDC_EXTENSION_LABEL, new QLabel("Extension: ", this));
    m_pExtension = RegisterControl(IDC_EXTENSION, new QLineEdit(this));
    // Five digits is the longest extension IsValidUserName accepts. The validator only keeps out
    // other characters; the first digit and the minimum length are checked in Confirm.
    m_pExtension->setMaxLength(5);
    m_pExtension->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_pExtension));
    m_pPasswordLabel = RegisterControl(IDC_PASSWORD_LABEL, new QLabel("Password: ", this));
    m_pPassword = RegisterControl(IDC_PASSWORD, new CSecureEdit(this));
    m_pRememberMe = RegisterControl(IDC_REMEMBER_ME, new QCheckBox("Remember me", this));
    m_pRememberMe->hide(); // carries its value through the dialog, never shown
    m_pSavePassword = RegisterControl(IDC_SAVE_PASSWORD, new QCheckBox("Save password", this));
    m_pSavePassword->setEnabled(false);
    m_pSignInAuto = RegisterControl(IDC_SIGN_IN_AUTOMATICALLY, new QCheckBox("Sign me in automatically", this));

    m_pConnectionGroup = RegisterControl(IDC_CONNECTION_GROUP, new QGroupBox("Connection Options", this));
    m_pServerIPLabel = RegisterControl(IDC_SERVER_IP_LABEL, new QLabel("Communications Manager IP: ", this));
    m_pServerIP = RegisterControl(IDC_SERVER_IP, new QLineEdit(this));
    m_pServerPortLabel = RegisterControl(IDC_SERVER_PORT_LABEL, new QLabel("Communications Manager Port: ", this));
    m_pServerPort = RegisterControl(IDC_SERVER_PORT, new QLineEdit(this));
    // Digits only, but of any length: an empty field or a number too large for an int is refused
    // later by ExchangeConnectionFields.
    m_pServerPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_pServerPort));

    m_pConnect = RegisterControl(IDOK, new CColorButton("Connect", this));
    m_pCancel = RegisterControl(IDCANCEL, new CColorButton("Cancel", this));

    // The boxes are siblings of the fields they frame, so they must stay below them in the
    // stacking order, or they could cover the fields and take their clicks.
    for (QGroupBox* group : {m_pLoginGroup, m_pConnectionGroup})
        group->lower();

    QObject::connect(m_pConnect, &QPushButton::clicked, this, [this] { OnCommand(IDOK); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCommand(IDCANCEL); });
    // Qt sends clicked for the user's clicks but not for setChecked, so OnInitDialog can set both
    // boxes without changing the model.
    QObject::connect(m_pSavePassword, &QCheckBox::clicked, this, [this] { OnBnClickedSavePassword(); });
    QObject::connect(m_pSignInAuto, &QCheckBox::clicked, this, [this] { OnBnClickedSignInAutomatically(); });
    // textChanged also fires when code sets a different text, so filling in the extension clears
    // the password field.
    QObject::connect(m_pExtension, &QLineEdit::textChanged, this, [this] { OnEnChangeExtension(); });

    AddMessageHandler(WM_APP_AUTH_SIGNIN_AUTOMATICALLY, &CAuthentication::OnAuthSigninAutomatically);
    LayoutControls(false);
}

CAuthentication::~CAuthentication()
{
    // Can block for up to 2 seconds while a please-wait thread is still running.
    RemoveWarning();
}

// Changes only the model, as the other setters do except setPassword. The field takes the value in
// OnInitDialog, so a call during a showing is not seen on screen.
void CAuthentication::setUserName(const std::string& userName)
{
    m_model.SetExtension(CString(userName));
}

void CAuthentication::setPassword(const std::string& password)
{
    m_model.SetPassword(CString(password));
    // The next OnInitDialog overwrites this field with passwordShown, which is empty unless save
    // password is set.
    m_pPassword->SetSecureText(CString(password));
}

void CAuthentication::setServerIP(const std::string& serverIP)
{
    m_model.SetServerIP(CString(serverIP));
}

void CAuthentication::setServerPort(int serverPort)
{
    m_model.SetServerPort(serverPort);
}

void CAuthentication::setRememberMe(bool bRememberMe)
{
    m_model.SetRememberMe(bRememberMe);
}

void CAuthentication::setSavePassword(bool bSavePassword)
{
    m_model.SetSavePassword(bSavePassword);
}

void CAuthentication::setSignInAuto(bool bSignInAuto)
{
    m_model.SetSignInAuto(bSignInAuto);
}

void CAuthentication::setIgnoreSignInAuto(bool bIgnore)
{
    m_model.SetIgnoreSignInAuto(bIgnore);
}

// Once OnOK has run this is the typed extension, even a refused one, because Confirm stores it
// before checking it.
std::string CAuthentication::getUserName() const
{
    return m_model.GetExtension().str();
}

std::string CAuthentication::getPassword() const
{
    return m_model.GetPassword().str();
}

std::string CAuthentication::getServerIP() const
{
    return m_model.GetServerIP().str();
}

int CAuthentication::getServerPort() const
{
    return m_model.GetServerPort();
}

// The model keeps this flag and the three below as numbers, and only exactly 1 counts as set, as
// in BeginShowing.
bool CAuthentication::getRememberMe() const
{
    return m_model.GetRememberMe() == 1;
}

bool CAuthentication::getSavePassword() const
{
    return m_model.GetSavePassword() == 1;
}

bool CAuthentication::getSignInAuto() const
{
    return m_model.GetSignInAuto() == 1;
}

bool CAuthentication::getIgnoreSignInAuto() const
{
    return m_model.GetIgnoreSignInAuto() == 1;
}

CString CAuthentication::GetPassword() const
{
    return m_model.GetPassword();
}

void CAuthentication::IngoreSignInAutomaticallyForOneTurn()
{
    // The same flag as setIgnoreSignInAuto(true). BeginShowing clears it, which limits it to one
    // showing.
    m_model.SetIgnoreSignInAuto(true);
}

void CAuthentication::SetAuthErrorMode()
{
    m_model.SetAuthErrorMode();
}

bool CAuthentication::IsWarningShown() const
{
    // A thread that ended by itself leaves m_pWarning set, hence the second test.
    return m_pWarning && !m_pWarning->HasEnded();
}

void CAuthentication::RemoveWarning()
{
    PV_TRACE("CAuthentication::RemoveWarning");
    if (!m_pWarning)
        return;
    // WM_QUIT ends the thread's message loop; the thread is asked to finish, not killed.
    m_pWarning->PostThreadMessage(WM_QUIT, 0, 0);
    if (!m_pWarning->WaitForEnd(2000))
        PV_LOG_ERR << "the please-wait window did not end within 2000 ms";
    // Dropped even after a time-out, because OnOK starts a new window only while this pointer is
    // empty.
    m_pWarning.reset();
}

void CAuthentication::LayoutControls(bool bAuthErrorMode)
{
    // The full layout, then the authentication-error changes on top of it: each showing starts
    // from the same template.
    setFixedSize(kWidth, kHeight);
    m_pLoginGroup->setGeometry(14, kBannerHeight + 10, kWidth - 28, 150);
    int y = kBannerHeight + 36;
    m_pExtensionLabel->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
    m_pExtension->setGeometry(kFieldX, y, kFieldWidth, kRowHeight);
    y += kRowHeight + 8;
    m_pPasswordLabel->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
    m_pPassword->setGeometry(kFieldX, y, kFieldWidth, kRowHeight);
    y += kRowHeight + 10;
    m_pSavePassword->setGeometry(kFieldX, y, kFieldWidth + 10, 22);
    m_pRememberMe->setGeometry(kLabelX, y, kLabelWidth, 22);
    y += 24;
    m_pSignInAuto->setGeometry(kFieldX, y, kFieldWidth + 10, 22);

    m_pConnectionGroup->setGeometry(14, kBannerHeight + 168, kWidth - 28, 76);
    y = kBannerHeight + 192;
    m_pServerIPLabel->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
    m_pServerIP->setGeometry(kFieldX, y, kFieldWidth, kRowHeight);
    y += kRowHeight + 6;
    m_pServerPortLabel->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
    m_pServerPort->setGeometry(kFieldX, y, kFieldWidth, kRowHeight);

    // At a width of 444, Connect spans 220 to 320 and Cancel 328 to 428, leaving 8 pixels between
    // them and 16 at the right edge.
    m_pConnect->setGeometry(kWidth - 2 * kButtonWidth - 24, kButtonY, kButtonWidth, kButtonHeight);
    m_pCancel->setGeometry(kWidth - kButtonWidth - 16, kButtonY, kButtonWidth, kButtonHeight);

    for (QWidget* w : std::initializer_list<QWidget*>{m_pServerIP, m_pServerPort, m_pServerIPLabel,
                                                      m_pServerPortLabel, m_pConnectionGroup})
    {
        w->setEnabled(true);
        w->setVisible(true);
    }
    m_pLoginGroup->setVisible(true);

    if (bAuthErrorMode)
    {
        // The hidden fields keep the text OnInitDialog gave them, so DoDataExchange still reads
        // the address and port back from them.
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_pServerIP, m_pServerPort, m_pServerIPLabel, m_pServerPortLabel})
        {
            w->setEnabled(false);
            w->setVisible(false);
        }
        setFixedSize(kWidth, kHeight - kAuthErrorShrink);
        m_pConnect->move(m_pConnect->x(), m_pConnect->y() - kAuthErrorShrink);
        m_pCancel->move(m_pCancel->x(), m_pCancel->y() - kAuthErrorShrink);
        m_pLoginGroup->setVisible(true);
        m_pConnectionGroup->setVisible(false);
    }
}

// Uses the current size, so it must run after LayoutControls has chosen the full or the short
// layout. Without a primary screen the position stays as it is.
void CAuthentication::CenterOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = size();
    // On a work area 1920 wide this gives 960 - 222 = 738. A dialog as large as the area or larger
    // starts at its edge, so the top left corner stays in view.
    const int x = frame.width() < area.width() ? area.width() / 2 - frame.width() / 2 : 0;
    const int y = frame.height() < area.height() ? area.height() / 2 - frame.height() / 2 : 0;
    move(area.left() + x, area.top() + y);
}

BOOL CAuthentication::OnInitDialog()
{
    PV_TRACE("CAuthentication::OnInitDialog");
    CDialog::OnInitDialog();
    m_pSignInAuto->setEnabled(false);
    m_pSavePassword->setEnabled(true);

    // Call this once per showing: it clears ignore-once, so a second call could return a different
    // plan.
    const CAuthenticationModel::Showing showing = m_model.BeginShowing();
    if (showing.bSearchForServer)
    {
        // The search starts from the address known so far and runs before the fields are filled,
        // so that they show its result. If it does not end with IDOK, the old address and port
        // stay.
        CAutoDiscoverySearching search(nullptr, false, m_model.GetServerIP(), m_model.GetServerPort());
        if (search.DoModal() == IDOK)
            m_model.ApplySearchResult(search.GetServerIP(), search.GetServerPort());
    }

    UpdateData(FALSE);

    m_pSavePassword->setChecked(showing.bSavePasswordChecked);
    m_pSignInAuto->setEnabled(showing.bSignInAutoEnabled);
    m_pSignInAuto->setChecked(showing.bSignInAutoChecked);

    m_pConnect->SetConsoleColors();
    m_pCancel->SetConsoleColors();

    LayoutControls(m_model.GetAuthErrorMode() != FALSE);
    CenterOnScreen();

    // Posted rather than called, so the confirmation runs from the message loop after this method
    // has returned, with the password field below already filled.
    if (showing.bSignInAutomatically)
        PostMessage(WM_APP_AUTH_SIGNIN_AUTOMATICALLY, 0, 0);

    // Has to follow UpdateData: setting the extension there can fire OnEnChangeExtension, which
    // would wipe a password filled in earlier.
    m_pPassword->SetSecureText(showing.passwordShown);

    if (m_bFocusPassword)
    {
        m_pPassword->setFocus();
        // By the MFC convention, FALSE says that the focus has already been set here.
        return FALSE;
    }
    m_pExtension->setFocus();
    return TRUE;
}

// False copies the model to the widgets, true copies the widgets to the model. The save-password
// and sign-in boxes are left out because their click handlers update the model at once, and the
// password goes through Confirm in OnOK.
bool CAuthentication::DoDataExchange(bool bSaveAndValidate)
{
    if (!bSaveAndValidate)
    {
        m_pServerIP->setText(ToQString(m_model.GetServerIP()));
        m_pServerPort->setText(QString::number(m_model.GetServerPort()));
        m_pExtension->setText(ToQString(m_model.GetExtension()));
        m_pRememberMe->setChecked(m_model.GetRememberMe() == 1);
        return true;
    }
    if (!m_model.ExchangeConnectionFields(FromQString(m_pServerIP->text()), FromQString(m_pServerPort->text())))
    {
        // The exchange stops at the port: what follows it keeps its value.
        MessageBox(this, "Please enter an integer.", AfxGetAppName(), MB_OK | MB_ICONWARNING);
        m_pServerPort->setFocus();
        return false;
    }
    m_model.SetExtension(FromQString(m_pExtension->text()));
    m_model.SetRememberMe(m_pRememberMe->isChecked());
    return true;
}

void CAuthentication::OnOK()
{
    PV_TRACE("CAuthentication::OnOK");
    UpdateData(TRUE);
    const CString extension = FromQString(m_pExtension->text());
    // A refused extension leaves the dialog open for another try; the password is passed on here
    // because DoDataExchange does not carry it.
    if (!m_model.Confirm(extension, m_pPassword->GetSecureText()))
    {
        MessageBox(this, QwdLoadString(IDS_USER_NAME_FORMAT), QwdLoadString(IDS_PRODUCT_NAME), MB_OK);
        return;
    }
    EndDialog(IDOK);
    // EndDialog does not leave this method, so the please-wait window is started while the dialog
    // is closing and stays up after DoModal returns. A window left from an earlier login is kept,
    // not doubled.
    if (!m_pWarning)
    {
        // Created suspended so that the message is set before the thread runs and reads it.
        m_pWarning = AfxBeginThread<CGeneralWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        m_pWarning->SetMsgID(IDS_CONNECTING_PLEASE_WAIT);
        m_pWarning->ResumeThread();
    }
}

void CAuthentication::OnCancel()
{
    PV_TRACE("CAuthentication::OnCancel");
    // Cancelling ends the program's event loop as well as the dialog, so the caller should not go
    // on to another login attempt.
    PostQuitMessage(0);
    EndDialog(IDCANCEL);
}

LRESULT CAuthentication::OnAuthSigninAutomatically(WPARAM, LPARAM)
{
    PV_TRACE("CAuthentication::OnAuthSigninAutomatically");
    // Goes through the same check as the button: a stored extension that is refused brings up the
    // message and leaves the dialog open.
    OnOK();
    return 0;
}

void CAuthentication::OnBnClickedSavePassword()
{
    // The model decides what happens to the other box: clearing save password also unticks and
    // disables sign-in automatically, since that depends on a saved password.
    const auto box = m_model.SavePasswordClicked(m_pSavePassword->isChecked());
    m_pSignInAuto->setChecked(box.bChecked);
    m_pSignInAuto->setEnabled(box.bEnabled);
}

void CAuthentication::OnBnClickedSignInAutomatically()
{
    m_model.SignInAutoClicked(m_pSignInAuto->isChecked());
}

void CAuthentication::OnEnChangeExtension()
{
    // A password belongs to one extension, so any change of the extension discards it.
    m_pPassword->clear();
}

void CAuthentication::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect banner(0, 0, width(), kBannerHeight);
    QLinearGradient gradient(banner.topLeft(), banner.topRight());
    gradient.setColorAt(0, QwdTheme::AccentDark());
    gradient.setColorAt(1, QwdTheme::Accent());
    painter.fillRect(banner, gradient);
    painter.fillRect(QRect(0, kBannerHeight - 2, width(), 2), QColor(120, 200, 240));
    // Centres the 40-pixel mark in the 64-pixel banner, 12 pixels from the top. It ends at x = 58,
    // and the title starts at 70.
    painter.drawPixmap(18, (kBannerHeight - 40) / 2, QwdTheme::Mark(40));
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 1.45);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    // The width leaves 10 pixels free at the right: 70 + 364 = 434 of 444.
    painter.drawText(QRect(70, 0, width() - 80, kBannerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     ToQString(QwdLoadString(IDS_PRODUCT_NAME)));
}
