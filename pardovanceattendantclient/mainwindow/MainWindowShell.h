// What the main window's views (the call actions, the address-book panel, the lines panel) ask of
// the window that holds them, one small interface per concern. The main window implements them
// all; each view is handed the ones it uses and knows nothing else of the window.
#pragma once

#include "UiTypes.h"

class CBitmapButton;
class CLayoutEngine;
class QAbstractItemView;
class QMenu;
class QWidget;
struct CButtonImages;

// The window's controls, by the ids of its dialog template (null for an unknown id), and the
// window itself: the parent of the views' menus, pop-ups and dialogs.
class IShellControls
{
public:
    virtual CWnd* GetWindow() = 0;
    virtual QWidget* GetControl(int id) const = 0;
    virtual CBitmapButton* GetButton(int id) const = 0;
    virtual QAbstractItemView* GetList(int id) const = 0;
    // The list of an extension tab type (0 all, 1 local, 2 remote, 3 ring groups).
    virtual QAbstractItemView* GetExtensionView(int tabType) const = 0;
    virtual QAbstractItemView* GetLinesView() const = 0;

protected:
    ~IShellControls() = default;
};

// The resource tabs: the view in front and bringing another one forward.
class IShellTabs
{
public:
    // The view code: 0 all extensions, 1 local, 2 remote, 3 ring groups, 4 address book.
    virtual int GetCurrentView() const = 0;
    virtual bool IsThreeTabLayout() const = 0;
    // Makes the Local/All, Remote or Ring Groups tab current and shows its list.
    virtual void SelectTab(int tab) = 0;
    // The Address Book tab, as when the operator clicks it.
    virtual void OnBnClickedButtonAddressBook() = 0;

protected:
    ~IShellTabs() = default;
};

// The layout rules that place the controls, and placing them again.
class IShellLayout
{
public:
    virtual const CLayoutEngine& GetLayoutEngine() const = 0;
    virtual void AdjustControlsSizesAndPositions() = 0;

protected:
    ~IShellLayout() = default;
};

// The colour scheme and the pictures of the window's bitmap buttons in it.
class IShellLook
{
public:
    // The colour option (0 blue and any value outside 1 ... 3, 1 gray, 2 green, 3 silver).
    virtual int GetColorOption() const = 0;
    // The four pictures of a bitmap button.
    virtual void LoadBitmapButton(int id, const CButtonImages& images) = 0;

protected:
    ~IShellLook() = default;
};

// The window's menus: its commands (the main menu, the tray menu and the context menus) and the
// context menus it keeps.
class IShellMenus
{
public:
    enum ECommand
    {
        ID_VIEW_LINES_NUMBERS = 32773,
        ID_VIEW_LINES_PHONES = 32774,
        ID_FILE_EXIT = 32784,
        ID_VIEW_PHONE_LINES = 32785,
        ID_HELP_ABOUT = 32788,
        ID_TRAY_RESTORE = 32790,
        ID_TRAY_CLOSE = 32791,
        ID_VIEW_PREFERENCES = 32792,
        ID_VIEW_SERVER_OPTIONS = 32795,
        ID_HELP_CONTENTS = 32797,
        ID_HELP_USER_GUIDE = 32800,
        ID_CHAT_AVAILABLE = 32801,
        ID_FILE_LOGOUT = 32804,
        ID_TRAY_LOGOUT = 32805,
        ID_SORT_BY_NUMBER = 32807,
        ID_SORT_BY_NAME = 32808,
        ID_LOGS_VIEW_CALL_LOGS = 32809,
        ID_LOGS_EMAIL_LOGS = 32826,
        ID_HELP = 57670,
    };
    // The context menus the window keeps: line labels and extension sort order.
    enum EContextMenu
    {
        MENU_LINE_LABELS = 110,
        MENU_SORT = 974,
    };

    // Runs a menu command by its id.
    virtual void OnMenuCommand(int command) = 0;
    virtual QMenu* GetContextMenu(int menuId) const = 0;

protected:
    ~IShellMenus() = default;
};
