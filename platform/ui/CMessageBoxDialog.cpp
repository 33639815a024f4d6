/*
 * Builds a message box from a text and the MB_ bits and answers with the id of a button. The
 * constructor chooses the icon and the buttons and records the buttons in display order; the
 * initial focus, Enter and Escape all work from that list. Clicks and keys alike finish through
 * EndDialog, whose value DoModal returns to MessageBox. MessageBox first looks for a process-wide
 * hook, guarded by a mutex, and creates no widget when one is installed.
 */
#include "CMessageBoxDialog.h"

#include "UiText.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
QMutex g_hookMutex;
std::function<int(const MessageBoxRequest&)> g_hook;

QStyle::StandardPixmap IconOf(UINT nType)
{
    // The icon and the button set occupy separate bits of nType, so each is masked out on its own:
    // MB_YESNO | MB_ICONWARNING gives the warning icon here and the Yes and No buttons in the
    // constructor.
    switch (nType & MB_ICONMASK)
    {
    case MB_ICONERROR:
        return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION:
        return QStyle::SP_MessageBoxQuestion;
    case MB_ICONWARNING:
        return QStyle::SP_MessageBoxWarning;
    case MB_ICONINFORMATION:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_CustomBase; // none
    }
}
} // namespace

CMessageBoxDialog::CMessageBoxDialog(const CString& text, const CString& caption, UINT nType, CWnd* pParent)
    : CDialog(0, pParent), m_text(text), m_caption(caption), m_nType(nType)
{
    setWindowTitle(ToQString(caption));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setObjectName("MessageBox");

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    QStyle::StandardPixmap icon = IconOf(nType);
    if (icon != QStyle::SP_CustomBase)
    {
        auto* iconLabel = new QLabel;
        iconLabel->setObjectName("MessageBoxIcon");
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
        iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        top->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    m_pText = new QLabel(ToQString(text));
    m_pText->setObjectName("MessageBoxText");
    m_pText->setWordWrap(true);
    // Markup in the message is shown as typed instead of being rendered.
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The wrapped text stays between 320 and 460 pixels wide, so a longer message makes the box
    // taller, not wider.
    m_pText->setMinimumWidth(320);
    m_pText->setMaximumWidth(460);
    m_pText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    top->addWidget(m_pText, 1);

    std::vector<std::pair<int, const char*>> buttons;
    // A type not listed here, MB_OK among them, gets the single OK button, so the list is never
    // empty.
    switch (nType & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_YESNO:
        buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}};
        break;
    default:
        buttons = {{IDOK, "OK"}};
        break;
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const auto& [id, label] : buttons)
    {
        auto* button = new QPushButton(label);
        button->setMinimumWidth(88);
        button->setObjectName(QString("MessageBoxButton%1").arg(id));
        // The init-capture copies the id into the lambda, because C++17 does not let a lambda
        // capture a structured binding directly.
        QObject::connect(button, &QPushButton::clicked, this, [this, id = id] { EndDialog(id); });
        row->addWidget(button);
        m_buttons.emplace_back(id, button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 14);
    layout->setSpacing(18);
    // The labels and buttons were created without a parent; adding their rows to the dialog's
    // layout makes them children of the dialog, which then deletes them.
    layout->addLayout(top);
    layout->addLayout(row);
    // Ties the dialog to the layout's size hint, so it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::vector<int> CMessageBoxDialog::GetButtonIds() const
{
    std::vector<int> ids;
    for (const auto& [id, button] : m_buttons)
        ids.push_back(id);
    return ids;
}

// OnCancel relies on the null result to learn that a box has no Cancel button.
QPushButton* CMessageBoxDialog::GetButton(int nID) const
{
    for (const auto& [id, button] : m_buttons)
        if (id == nID)
            return button;
    return nullptr;
}

BOOL CMessageBoxDialog::OnInitDialog()
{
    // The first button starts with the focus, so Enter pressed right after opening a Yes/No box
    // answers IDYES.
    if (!m_buttons.empty())
        m_buttons.front().second->setFocus();
    return TRUE;
}

void CMessageBoxDialog::OnOK()
{
    // Enter chooses the button that has the focus, else the first one.
    for (const auto& [id, button] : m_buttons)
        if (button->hasFocus())
        {
            EndDialog(id);
            return;
        }
    if (!m_buttons.empty())
        EndDialog(m_buttons.front().first);
}

void CMessageBoxDialog::OnCancel()
{
    // Escape answers Cancel, or OK in a box that has only OK; a Yes/No question needs an answer.
    if (GetButton(IDCANCEL))
        EndDialog(IDCANCEL);
    else if ((m_nType & MB_TYPEMASK) == MB_OK)
        EndDialog(IDOK);
}

void SetMessageBoxHook(std::function<int(const MessageBoxRequest&)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

int MessageBox(CWnd* pOwner, const CString& text, const CString& caption, UINT nType)
{
    // The hook runs on a copy, outside the lock: QMutex is not recursive by default, so a hook
    // that shows another message box or replaces itself would otherwise block forever.
    std::function<int(const MessageBoxRequest&)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        return hook(MessageBoxRequest{text, caption, nType});
    // The result is the id passed to EndDialog, or -1 when the box could not be shown, so callers
    // should compare with the id they want rather than treat everything but IDNO as a yes.
    CMessageBoxDialog box(text, caption, nType, WindowToStandOver(pOwner));
    return static_cast<int>(box.DoModal());
}

int AfxMessageBox(const CString& text, UINT nType)
{
    return MessageBox(nullptr, text, AfxGetAppName(), nType);
}

CString AfxGetAppName()
{
    return FromQString(QApplication::applicationDisplayName());
}
