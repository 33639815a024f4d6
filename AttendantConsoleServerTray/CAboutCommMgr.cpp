/*
 * Lays out the about box from Qt widgets in the constructor and fills in the version text when the
 * dialog starts. The widgets are registered under control ids, which lets OnInitDialog reach the
 * version label by number. A caller constructs the box, sets m_strVersion and then calls DoModal,
 * in that order.
 */
#include "CAboutCommMgr.h"

#include "Logger.h"
#include "TrayIcons.h"
#include "TrayResource.h"
#include "UiText.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr int kIdcPicture = 1037;
constexpr int kIdcIcon = 1038;
constexpr int kIdcNotice = 1039;
} // namespace

CAboutCommMgr::CAboutCommMgr(CWnd* pParent) : CDialog(IDD_ABOUT_COMM_MGR, pParent)
{
    setWindowTitle("About Halvendrix Console Communications Manager");
    setWindowIcon(LoadTrayIcon(IDI_LINK_UP));

    auto* picture = RegisterControl(kIdcPicture, new QLabel);
    picture->setPixmap(LoadTrayPicture(IDB_ABOUT_PICTURE));
    picture->setAlignment(Qt::AlignTop);

    auto* icon = RegisterControl(kIdcIcon, new QLabel);
    icon->setPixmap(LoadTrayIcon(IDI_LINK_UP).pixmap(32, 32));
    auto* text = RegisterControl(IDC_ABOUT_TEXT, new QLabel);
    // Plain text stops Qt from guessing at rich text, so a character such as < shows as it is and
    // the line breaks of the version text are kept.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    auto* notice = RegisterControl(
        kIdcNotice,
        new QLabel("Watches the Communications Manager service on this computer and its link to the "
                   "phone system, and restarts the service daily or after a failure."));
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::PlainText);

    auto* heading = new QHBoxLayout;
    heading->addWidget(icon, 0, Qt::AlignTop);
    // Stretch 1 gives the text the width that the icon, with stretch 0, leaves over.
    heading->addWidget(text, 1);

    auto* column = new QVBoxLayout;
    column->addLayout(heading);
    column->addSpacing(6);
    column->addWidget(notice);
    // Takes up the spare height, so the heading and notice stay together at the top.
    column->addStretch(1);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(picture, 0, Qt::AlignTop);
    body->addLayout(column, 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = RegisterControl(IDOK, buttons->addButton(QDialogButtonBox::Ok));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnCommand(IDOK); });

    // Given the dialog as parent, this becomes its top layout; the widgets in the nested layouts
    // become the dialog's children and are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    setMinimumWidth(440);
}

BOOL CAboutCommMgr::OnInitDialog()
{
    PV_TRACE("CAboutCommMgr::OnInitDialog");
    CDialog::OnInitDialog();
    // The label has no text until now, since the constructor runs before a caller can set
    // m_strVersion.
    SetDlgItemText(IDC_ABOUT_TEXT, m_strVersion);
    return TRUE;
}
