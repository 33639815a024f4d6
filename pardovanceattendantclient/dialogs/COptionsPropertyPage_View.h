// The "View" page: which telephone lines and which extensions and ring groups the main window
// shows. The page works on a copy of the main window's view-preferences map (party id -> shown)
// and hands it back only when the sheet ends with OK, so Cancel changes nothing.
#pragma once

#include "CPropertyPage.h"
#include "ViewOptionsHost.h"

class QListWidget;

class COptionsPropertyPage_View : public CPropertyPage
{
public:
    explicit COptionsPropertyPage_View(IViewOptionsHost* host);

    void StoreViewPreferences();
    void OnOK() override;
    void SelectAll(bool bLines);
    void DeselectAll(bool bLines);
    QListWidget* GetLinesList() const { return m_pLines; }
    QListWidget* GetExtensionsList() const { return m_pExtensions; }
    const std::map<int, bool>& GetWorkingPreferences() const { return m_preferences; }

    // The texts of the items.
    static CString LineText(const CLineData& line);
    static CString PartyText(int nParty, const CString& name, int nDialNumber);

    bool m_bViewChanged = false;

protected:
    BOOL OnInitDialog() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool IsViewEnabled(int nParty) const;

    IViewOptionsHost* m_pHost;
    std::map<int, bool> m_preferences;
    QListWidget* m_pLines;
    QListWidget* m_pExtensions;
    bool m_bFilling = false;
};
