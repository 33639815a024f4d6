// The address-book panel of the main window: its list, its menus and their commands.
#include "CAddressBookPanel.h"

#include "AddressBookRules.h"
#include "CAddressBookModel.h"
#include "CMessageBoxDialog.h"
#include "CPhoneBookEntryDialog.h"
#include "CTileDelegate.h"
#include "DialFlow.h"
#include "DialogStrings.h"
#include "LayoutEngine.h"
#include "LayoutMetrics.h"
#include "Logger.h"
#include "MainWindowControls.h"
#include "ConsoleModel.h"
#include "UserDataStore.h"

#include <QAction>
#include <QListView>
#include <QMenu>

// The window becomes the QObject parent and deletes the panel with itself. The shell interfaces
// and the model are kept as references and must outlive it.
CAddressBookPanel::CAddressBookPanel(IShellControls& controls, IShellLayout& layout,
                                     CConsoleModel& model)
    : QObject(controls.GetWindow()), m_controls(controls), m_layout(layout), m_model(model)
{
}

QAbstractItemView* CAddressBookPanel::List() const
{
    // Looked up anew on each call and possibly null, which is why the callers test it.
    return m_controls.GetList(CTRL_ADDRESS_BOOK);
}

void CAddressBookPanel::ShowPanelMessage(const CString& text)
{
    ::MessageBox(m_controls.GetWindow(), text, m_model.GetLink().ProgramCaption(), MB_OK);
}

QAbstractItemView* CAddressBookPanel::CreateAddressBookList()
{
    QListView* view = MakeIconListView();
    view->setAccessibleName("Address Book list");
    // The view is the model's parent, so the model dies with the list and m_pAddressBookModel is
    // valid just as long as the view is.
    m_pAddressBookModel = new CAddressBookModel(view);
    view->setModel(m_pAddressBookModel);
    QObject::connect(view, &QWidget::customContextMenuRequested, this,
                     [this, view](const QPoint& point)
                     {
                         // The point arrives in viewport coordinates, which is also what indexAt
                         // expects; only the popup needs it in screen coordinates.
                         if (QMenu* menu = AddressBookMenuAt(point))
                             menu->popup(view->viewport()->mapToGlobal(point));
                     });
    QObject::connect(view, &QAbstractItemView::doubleClicked, this, [this] { OnDblclkListAddressBook(); });
    return view;
}

void CAddressBookPanel::BuildAddressBookMenus()
{
    // Adds one command to a menu. The command number becomes the action's object name, so an
    // action can be found by its id, and the panel is the connection's context, so no handler runs
    // after the panel is gone.
    auto item = [this](QMenu* menu, int command, const QString& text, std::function<void()> handler)
    {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(command));
        QObject::connect(action, &QAction::triggered, this, std::move(handler));
        return action;
    };
    m_pAddressBookEntryMenu = new QMenu("Phone Book Entry", m_controls.GetWindow());
    item(m_pAddressBookEntryMenu, ID_ADDRESS_BOOK_DIAL, "Dial", [this] { OnAddressBookEntryDial(); });
    // The doubled ampersand shows as a single one; a lone one would mark a shortcut letter.
    item(m_pAddressBookEntryMenu, ID_ADDRESS_BOOK_EDIT_AND_DIAL, "Edit && Dial",
         [this] { OnAddressBookEntryEditAndDial(); });
    item(m_pAddressBookEntryMenu, ID_ADDRESS_BOOK_EDIT, "Edit", [this] { OnAddressBookEntryEdit(); });
    item(m_pAddressBookEntryMenu, ID_ADDRESS_BOOK_DELETE, "Delete", [this] { OnAddressBookEntryDelete(); });

    m_pAddressBookSpaceMenu = new QMenu("PhoneBookEmptySpace", m_controls.GetWindow());
    item(m_pAddressBookSpaceMenu, ID_ADDRESS_BOOK_ADD, "Add", [this] { OnAddressBookSpaceAdd(); });
    QAction* byName = item(m_pAddressBookSpaceMenu, ID_ADDRESS_BOOK_SORT_BY_NAME, "Sort by name",
                           [this] { OnAddressBookSort(true); });
    QAction* byNumber = item(m_pAddressBookSpaceMenu, ID_ADDRESS_BOOK_SORT_BY_NUMBER, "Sort by number",
                             [this] { OnAddressBookSort(false); });
    byName->setCheckable(true);
    byNumber->setCheckable(true);
    // Choosing a checkable action toggles its own mark, so both marks are set again from the sort
    // flag at each opening. That keeps exactly one of them checked.
    QObject::connect(m_pAddressBookSpaceMenu, &QMenu::aboutToShow, this,
                     [this, byName, byNumber]
                     {
                         byName->setChecked(m_bPhoneBookSortByName);
                         byNumber->setChecked(!m_bPhoneBookSortByName);
                     });
}

QMenu* CAddressBookPanel::AddressBookMenuAt(const QPoint& point)
{
    QAbstractItemView* list = List();
    if (!list)
        return nullptr;
    const QModelIndex index = list->indexAt(point);
    if (index.isValid())
    {
        // The entry under the pointer becomes the current one before the menu opens, because the
        // menu's commands carry no row and read the list's selection when they run.
        list->setCurrentIndex(index);
        return m_pAddressBookEntryMenu;
    }
    list->clearSelection();
    return m_pAddressBookSpaceMenu;
}

int CAddressBookPanel::GetSelectedAddressBookEntry() const
{
    QAbstractItemView* list = List();
    if (!list || !list->selectionModel())
        return -1;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    // Also -1 for a row whose entry was deleted since the last refill, so the commands treat it
    // like no selection.
    return selected.isEmpty() ? -1 : m_pAddressBookModel->RowIdAt(selected.first().row());
}

void CAddressBookPanel::PopulatePhonebook()
{
    PV_TRACE("CAddressBookPanel::PopulatePhonebook");
    if (m_pAddressBookModel)
    {
        std::shared_ptr<UserDataAccessManager> store = m_model.GetUserDataStore().Get();
        // Without an open user database the list is filled with nothing, which removes the rows of
        // the former user. The store does the sorting; the model keeps the order it gets.
        m_pAddressBookModel->Populate(store ? store->getAllAddressBookEntries(m_bPhoneBookSortByName)
                                            : std::vector<AddressBookEntry>());
    }
    AdjustPositionsForPhonebook();
}

void CAddressBookPanel::ClearPhonebook()
{
    if (m_pAddressBookModel)
        m_pAddressBookModel->Clear();
}

void CAddressBookPanel::AdjustPositionsForPhonebook()
{
    // The entries sit on the grid of the extension tiles, in rows from the left.
    auto* view = qobject_cast<QListView*>(List());
    if (!view)
        return;
    const CLayoutMetrics& metrics = m_layout.GetLayoutEngine().GetMetrics();
    // The grid cell is the tile plus 16 pixels of height: a tile of 100 by 40 would give a cell of
    // 100 by 56.
    view->setGridSize(QSize(metrics.m_nExtensionTileWidth, metrics.m_nExtensionTileHeight + 16));
    view->setSpacing(0);
    view->doItemsLayout();
}

void CAddressBookPanel::OnAddressBookEntryDial()
{
    PV_TRACE("CAddressBookPanel::OnAddressBookEntryDial");
    DialSelectedEntry(false);
}

void CAddressBookPanel::OnAddressBookEntryEditAndDial()
{
    PV_TRACE("CAddressBookPanel::OnAddressBookEntryEditAndDial");
    DialSelectedEntry(true);
}

void CAddressBookPanel::DialSelectedEntry(bool editFirst)
{
    // DialFlow gets the request as a callback, which reads the selection at the time it is called.
    // An empty result means there is nothing to dial: no database or no live entry selected.
    DialFlow::Run(
        m_model, m_model.GetMyCalls(), m_controls.GetWindow(), editFirst,
        [this, editFirst]() -> std::optional<CDialRequest>
        {
            std::shared_ptr<UserDataAccessManager> store = m_model.GetUserDataStore().Get();
            const int rowid = GetSelectedAddressBookEntry();
            if (!store || rowid < 0)
                return std::nullopt;
            // Number and name come from the database by row id, not from the text of the row.
            const AddressBookEntry entry = store->getAddressBookEntryByID(rowid);
            return CDialRequest::FromAddressBook(entry.getNumber(), m_model.GetSettings().GetPreferredHG(), editFirst,
                                                 entry.getName());
        },
        [this](const CString& text) { ShowPanelMessage(text); });
}

void CAddressBookPanel::OnAddressBookSpaceAdd()
{
    PV_TRACE("CAddressBookPanel::OnAddressBookSpaceAdd");
    std::shared_ptr<UserDataAccessManager> store = m_model.GetUserDataStore().Get();
    if (!store)
        return;
    // Tested before the dialog opens, so the operator does not type an entry that cannot be
    // stored.
    if (AddressBookRules::IsFull(*store))
    {
        ShowPanelMessage(DlgLoadString(AddressBookRules::Full));
        return;
    }
    CPhoneBookEntryDialog dialog(m_controls.GetWindow());
    if (dialog.DoModal() != IDOK)
        return;
    // StoreEntry answers with a refusal that doubles as the string id of its message; zero means
    // there is nothing to report.
    if (AddressBookRules::ERefusal refusal =
            AddressBookRules::StoreEntry(*store, dialog.GetName().str(), dialog.GetNumber().str()))
        ShowPanelMessage(DlgLoadString(refusal));
}

void CAddressBookPanel::OnAddressBookEntryEdit()
{
    PV_TRACE("CAddressBookPanel::OnAddressBookEntryEdit");
    std::shared_ptr<UserDataAccessManager> store = m_model.GetUserDataStore().Get();
    const int rowid = GetSelectedAddressBookEntry();
    if (!store || rowid < 0)
        return;
    // The dialog starts from the stored values, and the same row id goes back to StoreEntry with
    // the edited ones. That id is what sets this call apart from adding an entry.
    const AddressBookEntry entry = store->getAddressBookEntryByID(rowid);
    CPhoneBookEntryDialog dialog(m_controls.GetWindow());
    dialog.SetName(CString(entry.getName()));
    dialog.SetNumber(CString(entry.getNumber()));
    if (dialog.DoModal() != IDOK)
        return;
    if (AddressBookRules::ERefusal refusal =
            AddressBookRules::StoreEntry(*store, dialog.GetName().str(), dialog.GetNumber().str(), rowid))
        ShowPanelMessage(DlgLoadString(refusal));
}

void CAddressBookPanel::OnAddressBookEntryDelete()
{
    PV_TRACE("CAddressBookPanel::OnAddressBookEntryDelete");
    std::shared_ptr<UserDataAccessManager> store = m_model.GetUserDataStore().Get();
    QAbstractItemView* list = List();
    const int rowid = GetSelectedAddressBookEntry();
    if (!store || !list || rowid < 0)
        return;
    // The row is marked only after the database confirms the deletion. It stays on show until the
    // next refill, but its id is now -1, so dial, edit and delete do nothing on it.
    if (store->deleteAddressBookEntryByID(rowid))
        m_pAddressBookModel->ForgetRow(list->currentIndex().row());
    else
        PV_LOG_ERR << "failed to delete item id " << rowid;
}

void CAddressBookPanel::OnAddressBookSort(bool byName)
{
    // The flag is set first because PopulatePhonebook reads it to ask the store for the order.
    m_bPhoneBookSortByName = byName;
    PopulatePhonebook();
}

void CAddressBookPanel::OnDblclkListAddressBook()
{
    // The operator's setting picks the action: 0 dials the entry, any other value edits it.
    if (m_model.GetSettings().GetC2CDblClickAction() != 0)
        OnAddressBookEntryEdit();
    else
        OnAddressBookEntryDial();
}
