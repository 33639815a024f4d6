// The transfer dialog: an internal number (or a party browsed for) for a screened or blind
// transfer, or a hunt group and an outside number for a blind one. It only collects and checks
// the target; the main window carries the transfer out.
#pragma once

#include "CDialog.h"
#include "SiteDirectory.h"

#include <vector>

class CDigitsEdit;
class CFilteredEdit;
class QComboBox;
class QPushButton;
class QRadioButton;
class IConsoleModelHost;

class CTransferDlg : public CDialog
{
public:
    CTransferDlg(const std::vector<CSiteDirectory::ResourceEntry>& huntGroups, int nCallParty,
                 bool bScreenedAllowed, IConsoleModelHost* host = nullptr, CWnd* pParent = nullptr);

    CString GetTarget() const { return m_strTarget; }
    bool IsBlind() const { return m_bBlind; }

    void OnBnClickedBlind();
    void OnBnClickedScreened();
    void OnBnClickedBrowse();
    void OnInternalMode();
    void OnExternalMode();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    bool CheckInternalNumber();
    bool CheckOutsideNumber();

    std::vector<CSiteDirectory::ResourceEntry> m_huntGroups;
    int m_nCallParty;
    bool m_bScreenedAllowed;
    IConsoleModelHost* m_pHost;
    CString m_strTarget;
    bool m_bBlind = false;

    QRadioButton* m_pInternal;
    QRadioButton* m_pExternal;
    CFilteredEdit* m_pNumber;
    CDigitsEdit* m_pOutside;
    QComboBox* m_pHuntGroups;
    QPushButton* m_pBrowse;
    QPushButton* m_pScreened;
    QPushButton* m_pBlind;
    QPushButton* m_pCancel;
};
