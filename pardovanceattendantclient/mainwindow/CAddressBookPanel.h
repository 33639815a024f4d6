// The address-book panel of the main window: the list of the operator's entries (1029) under the
// Address Book tab, filled from the user's database, with the menus of an entry and of the empty
// space: dial, edit and dial, edit, delete, add and the sort order. Dialling goes the way the
// call-log window dials (DialFlow).
#pragma once

#include "CString.h"
#include "MainWindowShell.h"

#include <QObject>

class CAddressBookModel;
class CConsoleModel;
class QAbstractItemView;
class QMenu;
class QPoint;

class CAddressBookPanel : public QObject
{
public:
    // Address-book menu commands (the list's context menus).
    enum EAddressBookCommand
    {
        ID_ADDRESS_BOOK_DIAL = 32813,
        ID_ADDRESS_BOOK_EDIT = 32814,
        ID_ADDRESS_BOOK_DELETE = 32815,
        ID_ADDRESS_BOOK_ADD = 32819,
        ID_ADDRESS_BOOK_SORT_BY_NAME = 32821,
        ID_ADDRESS_BOOK_SORT_BY_NUMBER = 32822,
        ID_ADDRESS_BOOK_EDIT_AND_DIAL = 32827,
    };

    CAddressBookPanel(IShellControls& controls, IShellLayout& layout, CConsoleModel& model);

    // The address-book list (1029); the window registers it as its control.
    QAbstractItemView* CreateAddressBookList();
    // Runs once from the window's OnInitDialog: the list's two context menus.
    void BuildAddressBookMenus();

    // The address book: refilled from the user's database, its commands on the selected entry
    // (the row id of the list's selection, -1 for none) and on the list's empty space.
    void PopulatePhonebook();
    void ClearPhonebook();
    void AdjustPositionsForPhonebook();
    void OnAddressBookEntryDial();
    void OnAddressBookEntryEditAndDial();
    void OnAddressBookEntryEdit();
    void OnAddressBookEntryDelete();
    void OnAddressBookSpaceAdd();
    void OnAddressBookSort(bool byName);
    void OnDblclkListAddressBook();
    // The context menu of the list at the point (list coordinates): the entry menu over an entry,
    // the empty-space menu elsewhere.
    QMenu* AddressBookMenuAt(const QPoint& point);
    int GetSelectedAddressBookEntry() const;

private:
    QAbstractItemView* List() const;
    // Dials the selected entry (after the operator edited its number, when editFirst).
    void DialSelectedEntry(bool editFirst);
    // A refusal: an OK box with the console caption.
    void ShowPanelMessage(const CString& text);

    IShellControls& m_controls;
    IShellLayout& m_layout;
    CConsoleModel& m_model;
    CAddressBookModel* m_pAddressBookModel = nullptr;
    QMenu* m_pAddressBookEntryMenu = nullptr;
    QMenu* m_pAddressBookSpaceMenu = nullptr;
    bool m_bPhoneBookSortByName = true;
};
