// The main window's panels: the address book, the chat and pop-up hooks, the call-log window, the
// window's configuration, and the console preferences sheet (CConsolePreferences) it opens.
#include "PardovanceAttendantClientDlg.h"

#include "CAddressBookPanel.h"
#include "CLinesPanel.h"

#include "AddressBookRules.h"
#include "CAddressBookModel.h"
#include "CBitmapButton.h"
#include "CCallLogsDialog.h"
#include "CChatWindowList.h"
#include "CConsoleNotifier.h"
#include "CEditAndDialDialog.h"
#include "CEmailLogsDialog.h"
#include "CPhoneBookEntryDialog.h"
#include "ConsoleStrings.h"
#include "DialogStrings.h"
#include "LayoutMetrics.h"
#include "Logger.h"
#include "QwdNotifyMessages.h"
#include "UiText.h"
#include "UserDataStore.h"
#include "ViewLogic.h"

#include <QAction>
#include <QCheckBox>
#include <QListView>
#include <QMenu>
#include <QMenuBar>

namespace
{
} // namespace

// Creates the notifier, the chat window list and the queue for user database changes, and wires
// them to window messages and menus; most of the later methods forward to these objects. The chat
// and pop-up forwarders test their pointer first, so before this setup they do nothing or return
// false. OnUserMsgChatDone and OnViewOptions make no such test and need it to have run. The
// call-log window is apart from this: it is made on first demand, and until then its refreshes are
// skipped.
void CPardovanceAttendantClientDlg::InitPanels()
{
    PV_TRACE("CPardovanceAttendantClientDlg::InitPanels");

    // The notifier has to exist before the chat window list, which is handed a plain pointer to
    // it, and before the sound and pop-up handlers below, which use it untested.
    m_pNotifier = std::make_unique<CConsoleNotifier>(this, Options());
    m_pChatWindows =
        std::make_unique<CChatWindowList>(GetSafeHwnd(), &m_pModel->GetSettings(), m_pNotifier.get());
    // The area is measured anew whenever the callback runs, so it follows moves, resizes and
    // hidden controls. It is in screen coordinates, and empty when none of the controls is
    // visible.
    m_pChatWindows->SetCallsArea(this,
                                 [this]
                                 {
                                     // Current Calls (1037) and the call buttons (1038, 1042 to 1048).
                                     QRect area;
                                     // The union is one bounding rectangle, gaps included:
                                     // controls 20 wide and 10 high at (10, 10) and (50, 10) give
                                     // an area 60 wide and 10 high at (10, 10). Missing or hidden
                                     // controls add nothing.
                                     for (int id : {1037, 1038, 1042, 1043, 1044, 1045, 1046, 1047, 1048})
                                         if (QWidget* control = GetDlgItem(id); control && control->isVisible())
                                             area |= QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
                                     return area;
                                 });
    AddMessageHandler(WM_APP_CHAT_DONE, &CPardovanceAttendantClientDlg::OnUserMsgChatDone);
    AddMessageHandler(WM_APP_SOUND_PLAYING_BEGIN,
                      [this](WPARAM, LPARAM)
                      {
                          m_pNotifier->OnSoundPlayingBegin();
                          return LRESULT(0);
                      });
    AddMessageHandler(WM_APP_SOUND_PLAYING_END,
                      [this](WPARAM, LPARAM)
                      {
                          m_pNotifier->OnSoundPlayingEnd();
                          return LRESULT(0);
                      });
    AddMessageHandler(WM_TASKBAR_NOTIFIER_CLICKED,
                      [this](WPARAM wParam, LPARAM)
                      {
                          m_pNotifier->OnTaskbarNotifierClicked(wParam != 0);
                          return LRESULT(0);
                      });
    // The user database tells of a change from within the call that made it, on any thread: the
    // address book and the call-log window are refilled on this thread once that call is over.
    m_pStoreChanges = CCallQueue::Create();
    // The notifiers hold the queue weakly, so they do not keep it alive by themselves. A
    // successful lock keeps it alive through the Post; once the queue is gone, a change is
    // silently dropped.
    std::weak_ptr<CCallQueue> changes = m_pStoreChanges;
    m_pModel->GetUserDataStore().SetChangeNotifiers(
        {[this, changes]
        {
            if (auto queue = changes.lock())
                queue->Post([this] { PopulatePhonebook(); });
        },
        [this, changes]
        {
            if (auto queue = changes.lock())
                queue->Post(
                    [this]
                    {
                        // Tested when the queued call runs, not when the change is reported, so a
                        // window opened in between is still refilled and the pointer is not read
                        // on the reporting thread.
                        if (m_pCallLogs)
                            m_pCallLogs->FillList();
                    });
        }});
    m_pAddressBook->BuildAddressBookMenus();
    // Sets the captions once at startup. The loops below connect just the menus that exist at this
    // moment, so a menu added later does not trigger a refresh when it opens.
    UpdateChatMenuCaptions();
    // Every showing of a menu with the chat item shows the current caption.
    for (QMenu* menu : GetMenuBar()->findChildren<QMenu*>())
        QObject::connect(menu, &QMenu::aboutToShow, this, [this] { UpdateChatMenuCaptions(); });
    if (QMenu* tray = GetTrayMenu())
        QObject::connect(tray, &QMenu::aboutToShow, this, [this] { UpdateChatMenuCaptions(); });
}

// ---- The window's configuration.

void CPardovanceAttendantClientDlg::ReadConfiguration()
{
    // The logic has read every setting and keeps them; the window reads them there (Options)
    // and sets up the views that keep a state of their own.
    m_pLinesPanel->ReadConfiguration();
    m_pLayout->GetEngine().SetExtensionControlHeight(m_pModel->GetSettings().GetExtensionControlHeight());
}

// Nothing is written out by this method itself; WriteConfiguration is a separate call.
void CPardovanceAttendantClientDlg::StoreWindowSettings()
{
    m_pLinesPanel->StoreWindowSettings();
}

void CPardovanceAttendantClientDlg::WriteConfiguration()
{
    m_pModel->GetSettings().WriteConfiguration();
}

void CPardovanceAttendantClientDlg::OnBnClickedButtonAddressBook()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnBnClickedButtonAddressBook");
    SelectTab(TAB_ADDRESS_BOOK);
    // The pictures are loaded before update(), which only schedules a repaint. The keyboard focus
    // then moves from the button to the list, so keys go to the entries.
    m_pLook->LoadTabButtonBitmaps(CTRL_TAB_ADDRESS_BOOK, true, IsThreeTabLayout());
    if (CBitmapButton* button = GetButton(CTRL_TAB_ADDRESS_BOOK))
        button->update();
    if (QWidget* list = GetControl(CTRL_ADDRESS_BOOK))
        list->setFocus();
}


// ---- Logs menu.

void CPardovanceAttendantClientDlg::OnMenuLogsViewCallLogs()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnMenuLogsViewCallLogs");
    // The window is created once and kept; later commands show the same one again. It is filled
    // again by the change notifier set in InitPanels.
    if (!m_pCallLogs)
    {
        m_pCallLogs = std::make_unique<CCallLogsDialog>(GetModelHost(), &m_pModel->GetMyCalls(), nullptr);
        m_pCallLogs->Create(nullptr);
    }
    m_pCallLogs->ShowWindow();
}

void CPardovanceAttendantClientDlg::OnMenuLogsEmailApplicationLogs()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnMenuLogsEmailApplicationLogs");
    CEmailLogsDialog dialog(this, static_cast<EPVCDisplayOption>(GetDisplayOption()));
    dialog.DoModal();
}

// ---- Chat and notifications.

void CPardovanceAttendantClientDlg::OnAvailableForChat()
{
    // The chat handles the command first, because the caption is read back from it afterwards.
    m_pModel->GetChat().OnChatAvailableforchat();
    UpdateChatMenuCaptions();
}

void CPardovanceAttendantClientDlg::UpdateChatMenuCaptions()
{
    const QString caption = ToQString(m_pModel->GetChat().GetChatMenuCaption());
    // The chat item is recognised by its object name, the command id in decimal: an id of 1234
    // would match the name "1234". Items named otherwise are left alone.
    const QString name = QString::number(ID_CHAT_AVAILABLE);
    std::vector<QMenu*> menus;
    if (QMenuBar* menuBar = GetMenuBar())
        for (QMenu* menu : menuBar->findChildren<QMenu*>())
            menus.push_back(menu);
    // The search of the menu bar is recursive and finds submenus too, while the tray menu is added
    // alone, so an item inside a tray submenu would not be updated.
    if (QMenu* tray = GetTrayMenu())
        menus.push_back(tray);
    for (QMenu* menu : menus)
        for (QAction* action : menu->actions())
            if (action->objectName() == name)
            {
                action->setText(caption);
                // Every pass enables the item again, even if it was disabled elsewhere.
                action->setEnabled(true);
            }
}

void CPardovanceAttendantClientDlg::RefreshChatWindowsLook()
{
    if (m_pChatWindows)
        m_pChatWindows->RefreshBackgrounds();
}

void CPardovanceAttendantClientDlg::RefreshCallLogsLook()
{
    if (m_pCallLogs)
        m_pCallLogs->UpdateLook();
}

bool CPardovanceAttendantClientDlg::IsInChatWith(int partner)
{
    return m_pChatWindows && m_pChatWindows->IsInChatWith(partner);
}

void CPardovanceAttendantClientDlg::RaiseChatWindow(int partner)
{
    if (m_pChatWindows)
        m_pChatWindows->Raise(partner);
}

// False means either that there is no chat window list yet or that the list's Start returned
// false.
bool CPardovanceAttendantClientDlg::StartConversationWindow(const CChatWindowRequest& request)
{
    return m_pChatWindows && m_pChatWindows->Start(request);
}

void CPardovanceAttendantClientDlg::ChatMessage(int partner, int sender, const CString& text)
{
    if (m_pChatWindows)
        m_pChatWindows->AddMessage(partner, sender, text);
}

void CPardovanceAttendantClientDlg::ChatTypingNotification(int partner, const CString& text)
{
    if (m_pChatWindows)
        m_pChatWindows->DisplayTypingNotification(partner, text);
}

void CPardovanceAttendantClientDlg::ChatPartnerOnline(int partner, bool online)
{
    if (m_pChatWindows)
        m_pChatWindows->UpdateOnlineStatus(partner, online);
}

LRESULT CPardovanceAttendantClientDlg::OnUserMsgChatDone(WPARAM wParam, LPARAM)
{
    // The handler is registered after the list is built, so the pointer is used without a test.
    m_pChatWindows->OnChatDone(static_cast<int>(wParam));
    return 0;
}

void CPardovanceAttendantClientDlg::TaskBarPopUp(const CString& name, const CString& number)
{
    if (m_pNotifier)
        m_pNotifier->DoTaskBarPopUp(name, number);
}

void CPardovanceAttendantClientDlg::DeleteTaskbarPopup()
{
    if (m_pNotifier)
        m_pNotifier->DeleteTaskbarPopup();
}

void CPardovanceAttendantClientDlg::CleanUpTaskbarPopup()
{
    if (m_pNotifier)
        m_pNotifier->CleanUpTaskbarPopup();
}

bool CPardovanceAttendantClientDlg::HasTaskbarPopup() const
{
    return m_pNotifier && m_pNotifier->GetPopup();
}

// ---- The console preferences sheet.

void CPardovanceAttendantClientDlg::OnViewOptions()
{
    // The temporary sheet lives until Run returns, so nothing may keep a pointer to it beyond
    // that.
    CConsolePreferences(*this, *m_pModel, *m_pLayout).Run(*m_pNotifier);
}
