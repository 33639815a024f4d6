// The browse list behind the "Browse" buttons: the parties of the chosen kinds, in the link's
// order; OK returns the number and name of the one selected row.
#pragma once

#include "CDialog.h"
#include "CallTargetRules.h"

class CSortableListCtrl;
class QPushButton;

class CPVChooseParty : public CDialog
{
public:
    explicit CPVChooseParty(const CComlink& link, CWnd* pParent = nullptr);

    void SetKinds(int nKinds) { m_nKinds = nKinds; }
    int GetChosenNumber() const { return m_nChosenNumber; }
    CString GetChosenName() const { return m_strChosenName; }
    CSortableListCtrl* GetList() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    int m_nKinds = 0;
    std::vector<CComlink::ExtensionEntry> m_locals;
    std::vector<CComlink::ResourceEntry> m_remotes;
    std::vector<CComlink::ResourceEntry> m_ringGroups;
    std::vector<CComlink::ResourceEntry> m_huntGroups;
    std::vector<CComlink::ResourceEntry> m_mailboxes;
    int m_nChosenNumber = 0;
    CString m_strChosenName;
    CSortableListCtrl* m_pList;
    QPushButton* m_pOK;
};
