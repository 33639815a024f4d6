/*
 * Shows a message and records whether the operator wants to see it again. The caller sets the text
 * before the dialog opens, OnInitDialog puts it into the label, and GetShowAgain gives the answer
 * afterwards; this class saves nothing itself.
 */
#include "CMinimizeInfo.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "QwdTheme.h"
#include "UiText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CMinimizeInfo::CMinimizeInfo(CWnd* pParent) : CDialog(974, pParent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    auto* mark = new QLabel;
    mark->setPixmap(QwdTheme::Mark(40));
    auto* text = RegisterControl(1112, DialogKit::Label(""));
    text->setWordWrap(true);
    m_pDoNotShow = RegisterControl(1111, new QCheckBox("Do not show this window again"));
    // The flag is the opposite of the check box and follows each toggle, so it holds the last
    // choice however the window is closed, not only after OK.
    QObject::connect(m_pDoNotShow, &QCheckBox::toggled, this,
                     [this](bool checked) { m_bShowAgain = !checked; });
    auto* ok = RegisterControl(1113, static_cast<QPushButton*>(DialogKit::ConsoleButton("OK")));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(mark, 0, Qt::AlignTop);
    top->addWidget(text, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pDoNotShow);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addLayout(bottom);
    setFixedWidth(440);
}

BOOL CMinimizeInfo::OnInitDialog()
{
    PV_TRACE("CMinimizeInfo::OnInitDialog");
    CDialog::OnInitDialog();
    setWindowTitle("Minimize");
    // The label is reached by id 1112, under which the constructor registered it; no member points
    // to it.
    SetDlgItemText(1112, m_strInfo);
    return TRUE;
}
