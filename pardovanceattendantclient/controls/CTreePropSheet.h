// The tree-style property sheet of the console's option sheets: the pages' captions in a tree on
// the left, the active page with its caption on the right, and OK, Cancel and (optionally) Apply
// at the bottom. Apply is available once a page was changed (by the user, or SetModified).
//
// The console's rules: Enter and Escape do nothing and the sheet has no close box; OK, Apply and
// Cancel go to the sheet's host (the main window); OK and Apply are refused while a page reports
// an invalid value (the host is told the error code instead); a wait cursor stands over the sheet
// while a page waits for the end of a PBX-link transition.
#pragma once

#include "CDialog.h"
#include "CPropertyPage.h"

#include <QPointer>

#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

constexpr int ID_APPLY_NOW = 12321;

// What the sheet hands to the window that opened it.
class IPropSheetHost
{
public:
    virtual ~IPropSheetHost() = default;
    // A page holds an invalid value and OK or Apply was pressed.
    virtual void PostOptionsValidationError(int nCode) = 0;
    // OK (true) or Cancel (false): true when the host closes the sheet itself later.
    virtual bool HandlePropSheetClose(bool bOk) = 0;
    // Apply: the pages' values go into the options, then the host saves them.
    virtual void UpdateServerOptionsPagesData() = 0;
    virtual void PostPropSheetApplyPressed() = 0;
};

class CTreePropSheet : public CDialog
{
public:
    explicit CTreePropSheet(const CString& caption, CWnd* pParent = nullptr);
    ~CTreePropSheet() override;

    void SetHost(IPropSheetHost* host) { m_pHost = host; }
    // Pages are shown in the order added; the sheet does not own them.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return m_nActive; }
    // Whether the sheet shows an Apply button (before it runs).
    void SetShowApplyButton(bool bShow) { m_bShowApply = bShow; }
    // Before the sheet runs: it becomes a window of its own with its own taskbar entry, for an
    // owner that is not on screen. OK drops the entry again (the sheet becomes the owner's
    // transient window) before the host hears of it.
    void SetAppWindow(QWidget* owner);
    bool HasAppWindow() const { return m_bAppWindow; }

    void SetOptionsValidationError(bool bError, int nCode)
    {
        m_bOptionsValidationError = bError;
        m_nOptionsValidationError = nCode;
    }
    bool HasOptionsValidationError() const { return m_bOptionsValidationError; }
    int GetOptionsValidationError() const { return m_nOptionsValidationError; }
    void SetShowWaitCursor(bool bShow);
    bool IsShowingWaitCursor() const { return m_bShowWaitCursor; }
    void BeginWaitCursor();
    void EndWaitCursor();
    void EnableApplyButton(BOOL bEnable);
    // A page was changed (CPropertyPage::SetModified): Apply becomes available.
    void OnPageModified();
    QPushButton* GetButton(int nID) const;

    // A click on OK (IDOK), Cancel (IDCANCEL) or Apply (ID_APPLY_NOW): true when the sheet stays
    // open.
    bool OnSheetButton(int nID);
    // Ends the sheet as its own OK or Cancel processing does (the pages take or drop their values);
    // the host calls it when it closes a sheet it kept open.
    void EndSheet(int nResult);

    bool m_bOptionsValidationError = false;
    int m_nOptionsValidationError = 0;
    bool m_bShowWaitCursor = false;

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape do nothing: the sheet ends only through its buttons.
    void OnOK() override {}
    void OnCancel() override {}
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreatePageWindow(CPropertyPage* page);
    // Makes a change the user makes in the page's edits, boxes and lists of choices modify the page.
    void WatchPageEdits(CPropertyPage* page);

    IPropSheetHost* m_pHost = nullptr;
    bool m_bAppWindow = false;
    QPointer<QWidget> m_pAppWindowOwner;
    // A page may go before the sheet does.
    std::vector<QPointer<CPropertyPage>> m_pages;
    int m_nActive = -1;
    int m_nInitialActive = 0;
    bool m_bShowApply = true;
    int m_nWaitCursorDepth = 0;
    QTreeWidget* m_pTree;
    QStackedWidget* m_pStack;
    QLabel* m_pCaption;
    QPushButton* m_pOK;
    QPushButton* m_pCancel;
    QPushButton* m_pApply;
};
