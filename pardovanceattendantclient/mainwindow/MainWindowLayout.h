// The places of the main window's controls: the client area under the menu bar that parents
// every control, the panels laid out by the layout rules (CLayoutEngine) as the window is
// resized or the lines panel opens, the four tab buttons over the five resource lists that share
// one rectangle, and the menu bar shown, hidden, or shown while the mouse hovers under the
// caption.
#pragma once

#include "LayoutEngine.h"

#include <QObject>

#include <memory>

class CAddressBookPanel;
class CCallActionsView;
class CClientOptions;
class CLinesPanel;
class CMainWindowLook;
class QMenuBar;
class QPoint;
class QWidget;

// Controls of the window beyond those the layout rules move.
enum EMainWindowExtraControl : int
{
    CTRL_EXTENSION_STATUS_LIST = 1033, // the hidden report list of extension states
    CTRL_EXTENSION_STATUS_LABEL = -1,  // its hidden caption
};

// What the layout asks of its window.
class IMainWindowLayoutHost
{
public:
    // Gives a control of the window its id; finds one by its id (null for an unknown id).
    virtual void AddControl(int id, QWidget* control) = 0;
    virtual QWidget* GetControl(int id) const = 0;
    // The Address Book tab's click.
    virtual void OnBnClickedButtonAddressBook() = 0;
    virtual bool IsThreeTabLayout() const = 0;
    // The view code shown in the resource area (0 all extensions ... 4 address book) changed.
    virtual void SetCurrentView(int view) = 0;
    // The menu bar was shown or hidden for good: the setting is written.
    virtual void WriteConfiguration() = 0;

protected:
    ~IMainWindowLayoutHost() = default;
};

class CMainWindowLayout : public QObject
{
public:
    // The views that own their lists and buttons: the layout creates their controls and places them.
    struct Views
    {
        CLinesPanel& lines;
        CCallActionsView& callActions;
        CAddressBookPanel& addressBook;
    };

    // Builds the window's controls and gives the window the template's size.
    CMainWindowLayout(QWidget& window, IMainWindowLayoutHost& host, CMainWindowLook& look, CClientOptions& options,
                      QMenuBar* menuBar, const Views& views);
    ~CMainWindowLayout() override;

    // The client area: the controls' parent, below the menu bar.
    QWidget* GetClientArea() const { return m_pClient; }
    CLayoutEngine& GetEngine() const { return *m_pEngine; }

    // A resize of the window: the menu bar and the client area follow, and the lists follow a
    // height the operator gave it.
    void OnWindowResized();
    // A layout pass after the lines list or the lines panel changed.
    void AdjustControlsSizesAndPositions();
    void PlaceMenuAndClient();

    // The view code: 0 all extensions, 1 local, 2 remote, 3 ring groups, 4 address book.
    int GetCurrentView() const;
    int GetCurrentTab() const { return m_nCurrentTab; }
    // Shows exactly the list of the current view and puts the focus on it.
    void AdjustTabsView();
    void SetFocusToCurrentTabView();
    // The images of the Local/All tab and the place of the Address Book tab.
    void AdjustLocalAllTabButton(bool selected);
    // Shows the tab buttons of the layout (Local/All and Address Book always).
    void ShowTabButtons();
    // Makes the tab current and shows its list (the Local/All, Remote and Ring Groups tabs; the
    // Address Book tab's own handler uses it too).
    void SelectTab(int tab);
    // The button of the current tab, whose right click offers the sort menu.
    QWidget* GetSortMenuTab() const;

    bool IsHoveringMenuBar() const { return m_bHovering; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls(const Views& views);
    // The menu bar button: shows or hides the menu bar for good.
    void OnToggleMenuBar();
    bool IsMenuBarVisible() const;
    void ToggleMenuBarWhileHoveringOn();
    void ToggleMenuBarWhileHoveringOff();
    // A mouse move over the client area (the point in its coordinates).
    void OnClientMouseMove(const QPoint& point);
    void PlaceControls();
    void ApplyWindowRect(const RECT& window);
    // The layout rules measure the window where it stands (its rectangle and client offset).
    void MeasureWindow();
    // A size event of the window: measured, sized by the rules and the lists placed when they
    // changed (restoreSavedHeight: the lists take the saved height).
    CSizeEvent OnWindowSize(bool restoreSavedHeight);
    RECT WindowRectOnScreen() const;
    POINT ClientOffset() const;
    void ApplyTrackSizes();
    void RestoreSavedListHeight();
    CScreenMetrics ScreenMetrics() const;
    bool IsMenuBarShown() const;
    // Whether the object is the window or one of its controls.
    bool IsOwnWidget(QObject* watched) const;

    QWidget& m_window;
    IMainWindowLayoutHost& m_host;
    CMainWindowLook& m_look;
    CClientOptions& m_options;
    CLinesPanel& m_lines;
    QMenuBar* m_pMenuBar;
    std::unique_ptr<CLayoutEngine> m_pEngine;
    QWidget* m_pClient = nullptr;
    int m_nCurrentTab = 1;
    bool m_bHovering = false;
    bool m_bApplyingLayout = false; // the window is resizing itself: no user size event
};
