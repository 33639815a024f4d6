#include "DialogKit.h"

#include "CColorButton.h"
#include "CMessageBoxDialog.h"
#include "QwdStrings.h"
#include "QwdTheme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace DialogKit
{
CColorButton* ConsoleButton(const QString& text, int nMinWidth)
{
    auto* button = new CColorButton(text);
    button->SetConsoleColors();
    button->setMinimumWidth(nMinWidth);
    return button;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    return row;
}

QLabel* Label(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QwdTheme::Ink());
    label->setPalette(palette);
    return label;
}

CString Caption()
{
    CString caption = QwdLoadString(5142);
    return caption.IsEmpty() ? CString("Halvendrix Console") : caption;
}

void ShowMessage(QWidget* owner, const CString& text)
{
    MessageBox(owner, text, Caption(), MB_OK);
}
} // namespace DialogKit
