// The console preferences pages without sound: Extension Preferences, General and Click-Dial
// (which also imports and exports the phone book). Each page keeps its choices in public members
// that follow its controls; the sheet's creator fills them before and reads them after OK.
#pragma once

#include "CPropertyPage.h"
#include "SiteDirectory.h"

#include <vector>

class QComboBox;
class QListWidget;

class COptionsPropertyPage_Extensions : public CPropertyPage
{
public:
    COptionsPropertyPage_Extensions();

    bool m_bDoubleClickCalls = true;
    bool m_bSeparateTabs = true;
    bool m_bSortByNumber = true;

protected:
    BOOL OnInitDialog() override;
};

class COptionsPropertyPage_General : public CPropertyPage
{
public:
    // A pop-up time-out index outside 0-5 becomes 1.
    explicit COptionsPropertyPage_General(int nPopUpTimeout);

    // The colour-list item of a colour option and the option of an item.
    static int ItemForColorOption(int nOption);
    static int ColorOptionForItem(int nItem);
    QListWidget* GetColorList() const { return m_pColors; }

    bool m_bAutoStart = false;
    bool m_bMinimizeToSystemTray = false;
    int m_nColorOption = 0;
    int m_nPopUpTimeout = 1;

protected:
    BOOL OnInitDialog() override;

private:
    QListWidget* m_pColors;
    QComboBox* m_pTimeout;
};

class IConsoleModelHost;

class COptionsPropertyPageClickToDial : public CPropertyPage
{
public:
    explicit COptionsPropertyPageClickToDial(IConsoleModelHost* host = nullptr);

    void OnBnClickedButtonExport();
    void OnBnClickedButtonImport();
    QComboBox* GetHuntGroupCombo() const { return m_pHuntGroups; }

    int m_nDoubleClickAction = 0;
    CString m_strHuntGroup;

protected:
    BOOL OnInitDialog() override;

private:
    void ShowMessages(const std::vector<CString>& messages);

    IConsoleModelHost* m_pHost;
    QComboBox* m_pHuntGroups;
};
