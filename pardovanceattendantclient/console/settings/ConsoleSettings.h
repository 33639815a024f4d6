// The console's settings and view preferences: the copy the console works with, read from the
// client settings at start and written back whenever the operator changes them.
//
// Its CClientOptions part is what the model and the shared windows read; the chat windows read it
// through the chat-client interface, whose requests go on to the chat. The preferences' View page
// reads and sets the view choice through IViewOptionsHost.
#pragma once

#include "CACChatClient.h"
#include "MainWindowView.h"
#include "SiteModel.h"
#include "ViewOptionsHost.h"
#include "ViewPreferences.h"

#include <map>
#include <string>
#include <vector>

class CConsoleChat;
class ClientSettings;

class CConsoleSettings : public CACChatClient, public IViewOptionsHost
{
public:
    // The stored settings, the site model and the chat are the model's: the settings keep references.
    CConsoleSettings(IMainWindowView* view, ClientSettings& settings, CSiteModel& site, CConsoleChat& chat);

    void ReadConfiguration();
    void WriteConfiguration();
    // At exit: the list height the window last had, the view preferences and the settings.
    void SaveOnExit();
    CClientOptions& GetOptions() { return *this; }
    const CClientOptions& GetOptions() const { return *this; }
    bool IsThreeTabLayout() const { return m_bThreeTabs; }
    bool AreLinesShownAsPhones() const { return m_bLinesAsPhones; }
    bool IsSortByNumber() const { return m_bSortByNumber; }
    // The window's commands change them (the reload or relabel is theirs).
    void SetThreeTabLayout(bool threeTabs) { m_bThreeTabs = threeTabs; }
    void SetLinesAsPhones(bool asPhones) { m_bLinesAsPhones = asPhones; }
    void SetSortByNumber(bool byNumber) { m_bSortByNumber = byNumber; }
    bool IsLinesPanelShown() const { return m_bShowCOLines; }
    void SetLinesPanelShown(bool shown) { m_bShowCOLines = shown; }
    int GetExtensionControlHeight() const { return m_nExtensionControlHeight; }
    void SetExtensionControlHeight(int height) { m_nExtensionControlHeight = height; }
    // The colour scheme (EPVCDisplayOption).
    int GetDisplayOption() const;
    // Click to dial: the outbound access code before external numbers and the double-click action.
    std::string GetPreferredHG() const { return m_strPreferredHuntGroup.str(); }
    int GetC2CDblClickAction() const { return m_nDoubleClickAction; }

    bool IsViewEnabled(int party) const { return m_viewPreferences.IsViewEnabled(party); }
    CViewPreferences& GetViewPreferences() { return m_viewPreferences; }
    // The view-preferences map: every resource shown (bInitial: every id of the numbering plan;
    // otherwise every party of the lists), rebuilt from the stored text, merged with the model, and
    // written back (the text is returned).
    void SetAllElementsVisible(bool bInitial);
    // IViewOptionsHost: the preferences' View page reads and sets the view choice.
    void VerifyShowSettings() override;
    CString SaveViewPreferences() override;
    std::map<int, bool> GetViewPreferences() const override { return m_viewPreferences.GetMap(); }
    void SetViewPreferences(const std::map<int, bool>& preferences) override;
    // The parties of the model the view page lists: the lines and the extensions in model order.
    std::vector<CLineData> GetLines() const override;
    std::vector<CExtensionData> GetExtensions() const override;
    const CSiteDirectory* GetSiteDirectory() const override { return &m_site.GetSiteDirectory(); }
    // The console program that starts at log-on: the console's installation folder and
    // "HalvendrixConsole"; empty when the installation is not recorded.
    static CString GetStartupPath();

    // CACChatClient: the chat windows' requests go to the chat.
    void SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text) override;
    void SendTypingNotification(int nOwnId, int nPartnerId) override;
    void SendEndOfTypingNotification(int nOwnId, int nPartnerId) override;

private:
    void ReadViewPreferences();

    IMainWindowView* m_pView;
    ClientSettings& m_settings;
    CSiteModel& m_site;
    CConsoleChat& m_chat;
    // Settings besides the CClientOptions part, and the view preferences.
    bool m_bLinesAsPhones = false;
    bool m_bShowCOLines = true;
    int m_nExtensionControlHeight = 192;
    CViewPreferences m_viewPreferences;
};
