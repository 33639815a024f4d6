// The browse list behind the "Browse" buttons: the parties of the chosen kinds, in the
// directory's order; OK returns the number and name of the one selected row.
#pragma once

#include "CDialog.h"
#include "CallTargetRules.h"

class CSortableListCtrl;
class QPushButton;

class CPVChooseParty : public CDialog
{
public:
    explicit CPVChooseParty(const CSiteDirectory& directory, CWnd* pParent = nullptr);

    void SetKinds(int nKinds) { m_nKinds = nKinds; }
    int GetChosenNumber() const { return m_nChosenNumber; }
    CString GetChosenName() const { return m_strChosenName; }
    CSortableListCtrl* GetList() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    int m_nKinds = 0;
    const CSiteDirectory& m_directory;
    int m_nChosenNumber = 0;
    CString m_strChosenName;
    CSortableListCtrl* m_pList;
    QPushButton* m_pOK;
};
