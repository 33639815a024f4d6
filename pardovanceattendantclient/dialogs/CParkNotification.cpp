/*
 * Builds a small fixed-width box around the parking text and reports through its result code which
 * button was pressed; nothing is stored or refreshed, so the text must be complete when the dialog
 * is constructed.
 */
#include "CParkNotification.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CParkNotification::CParkNotification(const CString& parkText, CWnd* pParent) : CDialog(937, pParent)
{
    setWindowTitle("Parking Notification");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    auto* slot = RegisterControl(1073, DialogKit::Label(ToQString(parkText)));
    QFont big = slot->font();
    big.setBold(true);
    // The slot text is scaled from the label's own size, so 10 points become 16. This needs a font
    // sized in points, since Qt reports -1 for one sized in pixels.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    slot->setFont(big);
    auto* page = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("&Page")));
    auto* close = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("&Close")));
    QObject::connect(page, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
    QObject::connect(close, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(DialogKit::Label("Call parked at:"));
    row->addWidget(slot);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(16);
    layout->addLayout(row);
    layout->addLayout(DialogKit::ButtonRow({page, close}));
    setFixedWidth(320);
}
