// Where a call goes to voicemail: a typed or browsed extension or general mailbox, or the
// operator's own mailbox.
#pragma once

#include "CDialog.h"

class IConsoleModelHost;
class QLineEdit;

class CVoicemailTransfer : public CDialog
{
public:
    explicit CVoicemailTransfer(IConsoleModelHost* host, CWnd* pParent = nullptr);

    int GetChosenNumber() const { return m_nChosenNumber; }
    bool IsOwnMailbox() const { return m_bOwnMailbox; }

    void OnBnClickedMyMailbox();
    void OnBnClickedBrowse();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    IConsoleModelHost* m_pHost;
    int m_nChosenNumber = 0;
    bool m_bOwnMailbox = false;
    QLineEdit* m_pNumber;
};
