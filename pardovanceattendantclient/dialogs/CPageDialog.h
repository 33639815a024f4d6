// What to page: a ring group, one extension over its intercom, or the overhead speakers; OK
// turns the choice into the feature-code dial string the main window dials.
#pragma once

#include "CDialog.h"

class IConsoleModelHost;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CPageDialog : public CDialog
{
public:
    explicit CPageDialog(IConsoleModelHost* host, CWnd* pParent = nullptr);

    int GetPageKind() const { return m_nPageKind; }
    CString GetDialString() const { return m_strDialString; }

    void OnRingGroup();
    void OnIntercom();
    void OnOverhead();
    void OnBrowse(int nKind);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    IConsoleModelHost* m_pHost;
    int m_nPageKind = 0;
    CString m_strDialString;
    QRadioButton* m_pRingGroup;
    QRadioButton* m_pIntercom;
    QRadioButton* m_pOverhead;
    QLineEdit* m_pRingGroupEdit;
    QLineEdit* m_pIntercomEdit;
    QPushButton* m_pBrowseRingGroup;
    QPushButton* m_pBrowseIntercom;
};
