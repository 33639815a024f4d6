// The password edit: it keeps the real text and shows one mask character per character.
#pragma once

#include "CString.h"

#include <QLineEdit>

class CSecureEdit : public QLineEdit
{
public:
    explicit CSecureEdit(QWidget* parent = nullptr);

    // Stores the text as the real text and shows its mask.
    void SetSecureText(const CString& text);
    CString GetSecureText() const;
};
