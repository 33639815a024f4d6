// One phone-book entry: a name and a number of digits (other characters are left out, with a note
// that says which). The callers check the values.
#pragma once

#include "CDialog.h"

class CDigitsEdit;
class QLineEdit;

class CPhoneBookEntryDialog : public CDialog
{
public:
    explicit CPhoneBookEntryDialog(CWnd* pParent = nullptr);

    void SetName(const CString& name) { m_strName = name; }
    void SetNumber(const CString& number) { m_strNumber = number; }
    CString GetName() const { return m_strName; }
    CString GetNumber() const { return m_strNumber; }

protected:
    BOOL OnInitDialog() override;
    bool DoDataExchange(bool bSaveAndValidate) override;

private:
    CString m_strName;
    CString m_strNumber;
    QLineEdit* m_pName;
    CDigitsEdit* m_pNumber;
};
