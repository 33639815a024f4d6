// Edit a number before dialling it, with the hunt group to dial it through.
#pragma once

#include "CDialog.h"
#include "SiteDirectory.h"

#include <vector>

class QComboBox;
class CDigitsEdit;

class CEditAndDialDialog : public CDialog
{
public:
    explicit CEditAndDialDialog(CWnd* pParent = nullptr);

    // The combo box is filled from this copy when the dialog opens, so a later call does not
    // change the list.
    void SetHuntGroups(const std::vector<CSiteDirectory::ResourceEntry>& groups) { m_huntGroups = groups; }
    void SetInitialNumber(const CString& number) { m_strInitialNumber = number; }
    // A preset that is not among the groups is emptied when the dialog opens.
    void SetHuntGroup(const CString& huntGroup) { m_strHuntGroup = huntGroup; }
    void SetHuntGroupEnabled(bool bEnabled) { m_bHuntGroupEnabled = bEnabled; }
    // Empty until the dialog saves its data; the initial number is not returned in its place.
    CString GetNumber() const { return m_strNumber; }
    CString GetHuntGroup() const { return m_strHuntGroup; }
    QComboBox* GetHuntGroupCombo() const { return m_pHuntGroups; }

protected:
    BOOL OnInitDialog() override;
    bool DoDataExchange(bool bSaveAndValidate) override;

private:
    void OnHuntGroupChanged();

    std::vector<CSiteDirectory::ResourceEntry> m_huntGroups;
    CString m_strInitialNumber;
    CString m_strNumber;
    // Both the preset and the result: it follows the combo box once the dialog is open.
    CString m_strHuntGroup;
    bool m_bHuntGroupEnabled = true;
    CDigitsEdit* m_pNumber;
    QComboBox* m_pHuntGroups;
};
