/*
 * Builds the About box in code and fills it when it is shown. The constructor creates the widgets
 * and registers those with a control id; OnInitDialog then writes the version, user and server
 * details into them, mostly by that id. The extension, address and port members must therefore be
 * set before the dialog is initialised.
 */
#include "CAboutDlg.h"

#include "CColorButton.h"
#include "ConsoleIcons.h"
#include "Logger.h"
#include "QwdTheme.h"
#include "UiText.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
constexpr int IDC_ICON_PLACE = 1083;
constexpr int IDC_VERSION = 1097;
constexpr int IDC_USER = 1119;
constexpr int IDC_SERVER_IP = 1120;
constexpr int IDC_SERVER_PORT = 1121;
constexpr int IDB_ABOUT = 1035;
} // namespace

CAboutDlg::CAboutDlg(CWnd* pParent) : CDialog(IDD, pParent)
{
    setWindowTitle("About Halvendrix Console");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QwdTheme::PrepareWindow(this);

    auto* icon = RegisterControl(IDC_ICON_PLACE, new QLabel);
    icon->setPixmap(QwdTheme::Mark(32));
    auto* product = new QLabel("Halvendrix Console");
    QFont font = product->font();
    font.setBold(true);
    // Relative to the user's font, so the heading scales with it: 10 points become 12.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    product->setFont(font);
    m_pVersion = RegisterControl(IDC_VERSION, new QLabel);

    auto* details = new QGroupBox("Connection details");
    auto* grid = new QGridLayout(details);
    // Adds one labelled row. Registering the edit under its id is what lets OnInitDialog fill it
    // through SetDlgItemText; read-only still allows the text to be selected and copied.
    auto field = [this, grid](int id, const char* label, int row)
    {
        auto* edit = RegisterControl(id, new QLineEdit);
        edit->setReadOnly(true);
        // Screen readers get the label without its punctuation: "Current user: " loses the colon,
        // then the trailing space, and becomes "Current user".
        edit->setAccessibleName(QString(label).remove(':').trimmed());
        grid->addWidget(new QLabel(label), row, 0);
        grid->addWidget(edit, row, 1);
    };
    field(IDC_USER, "Current user: ", 0);
    field(IDC_SERVER_IP, "Communications Manager IP:", 1);
    field(IDC_SERVER_PORT, "Communications Manager Port:", 2);

    auto* picture = new QLabel;
    picture->setPixmap(ConsoleIcons::Bitmap(IDB_ABOUT));
    // Stretches the bitmap to the fixed 48 by 48 size set next, whatever its own dimensions.
    picture->setScaledContents(true);
    picture->setFixedSize(48, 48);
    auto* discovery = new QLabel("Finding the Communications Manager on the network uses Avahi, the free "
                                 "implementation of DNS Service Discovery (avahi.org).");
    discovery->setWordWrap(true);
    m_pOK = RegisterControl(IDOK, new CColorButton("OK"));
    m_pOK->setAccessibleName("OK");
    QObject::connect(m_pOK, &QPushButton::clicked, this, [this] { OnOK(); });

    auto* head = new QHBoxLayout;
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->addWidget(product);
    titles->addWidget(m_pVersion);
    head->addLayout(titles, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(picture, 0, Qt::AlignBottom);
    bottom->addWidget(discovery, 1);
    bottom->addWidget(m_pOK, 0, Qt::AlignBottom);
    // Installing the layout on the dialog makes it the parent of the widgets created above without
    // one, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    layout->addLayout(head);
    layout->addWidget(details);
    layout->addLayout(bottom);
    setFixedWidth(440);
}

BOOL CAboutDlg::OnInitDialog()
{
    PV_TRACE("CAboutDlg::OnInitDialog");
    CDialog::OnInitDialog();
    m_pOK->SetConsoleColors();
    CString version;
    // The last two parts are passed as text to keep leading zeros: this gives "Version 7.31.001",
    // where %d would turn 001 into 1.
    version.Format("Version %d.%s.%s", 7, "31", "001");
    m_pVersion->setText(ToQString(version));
    // One buffer serves both numbers, so the extension is written to its field before the port is
    // formatted over it.
    CString text;
    text.Format("%d", m_nExtension);
    SetDlgItemText(IDC_USER, text);
    SetDlgItemText(IDC_SERVER_IP, m_strServerAddress);
    text.Format("%d", m_nServerPort);
    SetDlgItemText(IDC_SERVER_PORT, text);
    return TRUE;
}
