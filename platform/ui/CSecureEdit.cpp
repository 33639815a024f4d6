#include "CSecureEdit.h"

#include "UiText.h"

CSecureEdit::CSecureEdit(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    // The real text never leaves the control through the clipboard or drag and drop.
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void CSecureEdit::SetSecureText(const CString& text)
{
    setText(ToQString(text));
}

CString CSecureEdit::GetSecureText() const
{
    return FromQString(text());
}
