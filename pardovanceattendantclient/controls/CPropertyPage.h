// A page of a property sheet: a dialog shown inside the sheet. Its window is made the first time
// the page becomes active (OnInitDialog runs then); OnSetActive and OnKillActive run as the user
// moves between pages, OnOK and OnCancel when the sheet ends with OK or Cancel, OnDestroy when
// the sheet's window goes away. Enter and Escape inside a page do nothing.
#pragma once

#include "CDialog.h"

class CTreePropSheet;

class CPropertyPage : public CDialog
{
    friend class CTreePropSheet;

public:
    CPropertyPage(UINT nIDTemplate, const CString& caption);

    CString GetCaption() const { return m_strCaption; }
    CTreePropSheet* GetSheet() const { return m_pSheet; }
    bool IsPageCreated() const { return IsWindowCreated(); }

    virtual BOOL OnSetActive() { return TRUE; }
    // FALSE keeps the page active (a value to correct).
    virtual BOOL OnKillActive() { return TRUE; }
    // The page holds a change: the sheet's Apply becomes available.
    void SetModified(BOOL bChanged = TRUE);
    // The sheet ended with OK: the page takes its values.
    void OnOK() override {}
    // The sheet ended with Cancel.
    void OnCancel() override {}
    // The page's window is going away.
    virtual void OnDestroy() {}

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CString m_strCaption;
    CTreePropSheet* m_pSheet = nullptr;
};
