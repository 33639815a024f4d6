// The message box: an icon, a text and one set of buttons (MB_OK, MB_OKCANCEL, MB_YESNO,
// MB_YESNOCANCEL), ending with the id of the button chosen (IDOK, IDCANCEL, IDYES, IDNO).
//
// AfxMessageBox and MessageBox show it modally; a UI thread shows it modeless. A process may
// install a hook that answers message boxes instead of showing them (tests).
#pragma once

#include "CDialog.h"

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

class CMessageBoxDialog : public CDialog
{
public:
    CMessageBoxDialog(const CString& text, const CString& caption, UINT nType, CWnd* pParent = nullptr);

    CString GetText() const { return m_text; }
    CString GetCaption() const { return m_caption; }
    UINT GetType() const { return m_nType; }
    // The ids of the buttons, left to right.
    std::vector<int> GetButtonIds() const;
    // The button with the id, or null.
    QPushButton* GetButton(int nID) const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    CString m_text;
    CString m_caption;
    UINT m_nType;
    std::vector<std::pair<int, QPushButton*>> m_buttons;
    QLabel* m_pText = nullptr;
};

// What a message-box hook sees.
struct MessageBoxRequest
{
    CString text;
    CString caption;
    UINT type;
};
// A hook that answers message boxes; it returns the id of the button "chosen".
void SetMessageBoxHook(std::function<int(const MessageBoxRequest&)> hook);

// Shows a modal message box owned by the window (may be null) and returns the button chosen. The
// box stands over the owner's window, or over the window the person works in while the owner is
// not on screen (or there is none).
int MessageBox(CWnd* pOwner, const CString& text, const CString& caption, UINT nType = MB_OK);
// The same with the application's name as the caption and no owner.
int AfxMessageBox(const CString& text, UINT nType = MB_OK);
// The application's name: the display name Qt has for it.
CString AfxGetAppName();
