// The main window's panels and preferences: the address book, the chat and pop-up hooks, the
// call-log window, the window's configuration and the console preferences sheet.
#include "PardovanceAttendantClientDlg.h"

#include "CAddressBookPanel.h"
#include "CLinesPanel.h"

#include "AddressBookRules.h"
#include "AutoStart.h"
#include "CAddressBookModel.h"
#include "CBitmapButton.h"
#include "CCallLogsDialog.h"
#include "CChatWindowList.h"
#include "CConsoleNotifier.h"
#include "CEditAndDialDialog.h"
#include "CEmailLogsDialog.h"
#include "COptionsPropertyPages.h"
#include "CPhoneBookEntryDialog.h"
#include "CSoundOptionsPage.h"
#include "ConsoleStrings.h"
#include "DialogMessages.h"
#include "DialogStrings.h"
#include "LayoutMetrics.h"
#include "Logger.h"
#include "MessageString.h"
#include "QwdNotifyMessages.h"
#include "UiText.h"
#include "UserDataAccessManager.h"
#include "ViewLogic.h"

#include <QAction>
#include <QCheckBox>
#include <QListView>
#include <QMenu>
#include <QMenuBar>

namespace
{
// Posted to the main window by the user database's address-book callback.
constexpr UINT WM_APP_REFRESH_PHONE_BOOK = WM_APP + 1057;

std::function<void(CTreePropSheet&)>& OptionsSheetHook()
{
    static std::function<void(CTreePropSheet&)> hook;
    return hook;
}
} // namespace

void CPardovanceAttendantClientDlg::SetOptionsSheetHook(std::function<void(CTreePropSheet&)> hook)
{
    OptionsSheetHook() = std::move(hook);
}

void CPardovanceAttendantClientDlg::InitPanels()
{
    PV_TRACE("CPardovanceAttendantClientDlg::InitPanels");
    m_pChatWindows = std::make_unique<CChatWindowList>(GetSafeHwnd(), &m_pCore->GetSettings());
    m_pNotifier = std::make_unique<CConsoleNotifier>(this, Options());
    AddMessageHandler(WM_APP_CHAT_DONE, &CPardovanceAttendantClientDlg::OnUserMsgChatDone);
    AddMessageHandler(WM_APP_REFRESH_PHONE_BOOK, &CPardovanceAttendantClientDlg::OnRefreshPhoneBook);
    for (UINT message : {WM_APP_CONVERSATION_SOUND_NOTIFIER, WM_APP_CONVERSATION_SOUND_NOTIFIER_STOP,
                         WM_APP_NEW_CALL_SOUND_NOTIFIER, WM_APP_NEW_CALL_SOUND_NOTIFIER_STOP})
        AddMessageHandler(message, [this, message](WPARAM wParam, LPARAM) { return OnSoundNotifier(message, wParam); });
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
    UserDataAccessManager::SetChangeNotifiers(&CPardovanceAttendantClientDlg::PhoneBookChanged,
                                              &CPardovanceAttendantClientDlg::CallLogsDBChanged);
    m_pAddressBook->BuildAddressBookMenus();
    UpdateChatMenuCaptions();
    // Every showing of a menu with the chat item shows the current caption.
    for (QMenu* menu : m_pMenuBar->findChildren<QMenu*>())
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
    m_pLayout->SetExtensionControlHeight(m_pCore->GetSettings().GetExtensionControlHeight());
}

void CPardovanceAttendantClientDlg::StoreWindowSettings()
{
    m_pLinesPanel->StoreWindowSettings();
}

void CPardovanceAttendantClientDlg::WriteConfiguration()
{
    m_pCore->GetSettings().WriteConfiguration();
}

LRESULT CPardovanceAttendantClientDlg::OnRefreshPhoneBook(WPARAM, LPARAM)
{
    PopulatePhonebook();
    return 0;
}

void CPardovanceAttendantClientDlg::PhoneBookChanged()
{
    if (CPardovanceAttendantClientDlg* window = GetInstance())
        window->PostMessage(WM_APP_REFRESH_PHONE_BOOK);
}

void CPardovanceAttendantClientDlg::CallLogsDBChanged()
{
    if (CPardovanceAttendantClientDlg* window = GetInstance(); window && window->m_pCallLogs)
        window->m_pCallLogs->PostMessage(WM_APP_CALL_LOGS_CHANGED);
}

void CPardovanceAttendantClientDlg::OnBnClickedButtonAddressBook()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnBnClickedButtonAddressBook");
    SelectTab(TAB_ADDRESS_BOOK);
    LoadTabButtonBitmaps(CTRL_TAB_ADDRESS_BOOK, true, IsThreeTabLayout());
    if (CBitmapButton* button = GetButton(CTRL_TAB_ADDRESS_BOOK))
        button->update();
    if (QWidget* list = GetControl(CTRL_ADDRESS_BOOK))
        list->setFocus();
}

void CPardovanceAttendantClientDlg::ShowPanelMessage(const CString& text)
{
    MessageBox(text, m_pCore->GetLink().ProgramCaption(), MB_OK);
}

// ---- Logs menu.

void CPardovanceAttendantClientDlg::OnMenuLogsViewCallLogs()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnMenuLogsViewCallLogs");
    if (!m_pCallLogs)
    {
        m_pCallLogs = std::make_unique<CCallLogsDialog>(GetConsoleHost(), &m_pCore->GetMyCalls(), nullptr);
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
    m_pCore->GetChat().OnChatAvailableforchat();
    UpdateChatMenuCaptions();
}

void CPardovanceAttendantClientDlg::UpdateChatMenuCaptions()
{
    const QString caption = ToQString(m_pCore->GetChat().GetChatMenuCaption());
    const QString name = QString::number(ID_CHAT_AVAILABLE);
    std::vector<QMenu*> menus;
    if (m_pMenuBar)
        for (QMenu* menu : m_pMenuBar->findChildren<QMenu*>())
            menus.push_back(menu);
    if (QMenu* tray = GetTrayMenu())
        menus.push_back(tray);
    for (QMenu* menu : menus)
        for (QAction* action : menu->actions())
            if (action->objectName() == name)
            {
                action->setText(caption);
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
        m_pCallLogs->PostMessage(WM_APP_UPDATE_CALL_LOGS_LOOK);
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
    m_pChatWindows->OnChatDone(static_cast<int>(wParam));
    return 0;
}

LRESULT CPardovanceAttendantClientDlg::OnSoundNotifier(UINT message, WPARAM wParam)
{
    // A page that tries a sound hands its file (a message string the handler takes over); a chat
    // window and a new call hand none.
    CString file;
    const bool given = wParam && CMessageStringManager::Take(reinterpret_cast<const void*>(wParam), file);
    switch (message)
    {
    case WM_APP_CONVERSATION_SOUND_NOTIFIER:
        m_pNotifier->PlayMessageSound(given ? &file : nullptr);
        break;
    case WM_APP_CONVERSATION_SOUND_NOTIFIER_STOP:
        m_pNotifier->StopMessageSound();
        break;
    case WM_APP_NEW_CALL_SOUND_NOTIFIER:
        m_pNotifier->PlayNewCallSound(given ? &file : nullptr);
        break;
    default:
        m_pNotifier->StopNewCallSound();
        break;
    }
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
    PV_TRACE("CPardovanceAttendantClientDlg::OnViewOptions");
    CClientOptions& options = Options();
    StoreWindowSettings();
    COptionsPropertyPage_NewCalls newCalls(GetSafeHwnd(), options.m_bCallSoundEnabled, options.m_strCallSoundFile);
    newCalls.m_bShowPopUps = options.m_bShowPopUps;
    newCalls.m_bBringToFront = options.m_bBringToFront;
    COptionsPropertyPage_Chat chat(GetSafeHwnd(), options.m_bNewMessagePopUp, options.m_bMessageSoundEnabled,
                                   options.m_strMessageSoundFile);
    COptionsPropertyPage_Extensions extensions;
    extensions.m_bDoubleClickCalls = options.m_bDefaultExtensionAction;
    extensions.m_bSeparateTabs = options.m_bThreeTabs;
    extensions.m_bSortByNumber = options.m_bSortByNumber;
    COptionsPropertyPage_View view(&m_pCore->GetSettings());
    COptionsPropertyPage_General general(options.m_nPopupTimeout);
    general.m_bMinimizeToSystemTray = options.m_bMinimizeToTray;
    general.m_nColorOption = options.m_displayColorOption;
    const bool autoStart = AutoStart::IsEnabled();
    general.m_bAutoStart = autoStart;
    COptionsPropertyPageClickToDial clickToDial(GetConsoleHost());
    clickToDial.m_nDoubleClickAction = options.m_nDoubleClickAction;
    clickToDial.m_strHuntGroup = options.m_strPreferredHuntGroup;

    CTreePropSheet sheet(ConsoleLoadString(IDS_PREFERENCES_TITLE), nullptr);
    sheet.SetShowApplyButton(false);
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&newCalls, &chat, &extensions, &view, &general,
                                                                     &clickToDial})
        sheet.AddPage(page);
    sheet.SetActivePage(&newCalls);
    m_pOptionsSheet = &sheet;
    m_pNotifier->SetOptionsSheet(&sheet);
    if (OptionsSheetHook())
        OptionsSheetHook()(sheet);
    const INT_PTR result = sheet.DoModal();
    m_pNotifier->SetOptionsSheet(nullptr);
    m_pOptionsSheet = nullptr;
    if (result != IDOK)
        return;

    options.m_bBringToFront = newCalls.m_bBringToFront;
    options.m_bCallSoundEnabled = newCalls.m_bSoundEnabled;
    options.m_bShowPopUps = newCalls.m_bShowPopUps;
    options.m_strCallSoundFile = newCalls.GetSoundFile();
    options.m_bNewMessagePopUp = chat.m_bPopUpWhenMinimized;
    options.m_bMessageSoundEnabled = chat.m_bSoundEnabled;
    options.m_strMessageSoundFile = chat.GetSoundFile();

    options.m_bThreeTabs = extensions.m_bSeparateTabs;
    options.m_bDefaultExtensionAction = extensions.m_bDoubleClickCalls;
    const bool sortChanged = options.m_bSortByNumber != extensions.m_bSortByNumber;
    options.m_bSortByNumber = extensions.m_bSortByNumber;
    ShowTabButtons();
    AdjustLocalAllTabButton(m_nCurrentTab == TAB_LOCAL);
    if (m_pCore->IsInitialLoadFinished())
        m_pCore->LoadInitialDataFromComlink(1, 0);
    AdjustTabsView();
    if (view.m_bViewChanged)
        m_pCore->GetSettings().SaveViewPreferences();

    options.m_bMinimizeToTray = general.m_bMinimizeToSystemTray;
    options.m_nPopupTimeout = general.m_nPopUpTimeout;
    const bool schemeChanged = options.m_displayColorOption != general.m_nColorOption;
    SetDisplayOption(general.m_nColorOption);
    if (sortChanged || schemeChanged)
        UpdateLook();

    if (general.m_bAutoStart != autoStart)
    {
        std::string error;
        const bool machineWide = AutoStart::MayWriteMachineWide();
        const bool done = general.m_bAutoStart
                              ? AutoStart::Enable(CConsoleSettings::GetStartupPath().str(),
                                                  machineWide, error)
                              : AutoStart::Disable(machineWide, error);
        if (!done)
        {
            PV_LOG_ERR << "start at log-on could not be changed: " << error;
            ShowPanelMessage(CString("The start at log-on could not be changed: ") + error.c_str());
        }
    }

    options.m_nDoubleClickAction = clickToDial.m_nDoubleClickAction;
    options.m_strPreferredHuntGroup = clickToDial.m_strHuntGroup;
    m_pCore->GetSettings().WriteConfiguration();
}
