// The window's copy of the console settings and its view preferences: read from the client
// settings at start, written back whenever the operator changes them.
#include "ConsoleSettings.h"

#include "ClientSettings.h"
#include "ConsoleChat.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "SchemeResources.h"
#include "TextToInt.h"

#include <algorithm>

namespace
{
// A stored colour scheme outside the known ones is written as the default scheme.
int ClampedColorOption(int option)
{
    // Only the two ends are tested, so a scheme added above PVCDisplayOption3 would be written as
    // the default until this upper bound moves with it.
    return option < PVCDisplayDefault || option > PVCDisplayOption3 ? PVCDisplayDefault : option;
}

// An empty sound file becomes the Sounds folder's file of that name (stored at once); without a
// Sounds folder it stays empty.
void DefaultSoundFile(CString& file, const char* name, void (ClientSettings::*store)(const std::string&),
                      ClientSettings& settings)
{
    // A file name that is already stored is kept as it is; nothing here checks that the file
    // exists.
    if (!file.IsEmpty())
        return;
    const CString sounds = GetInstallationDirectory(InstallDirSounds);
    if (sounds.IsEmpty())
        return;
    // With the folder "C:/Sounds" and the name "Ring_2.wav" the member becomes
    // "C:/Sounds/Ring_2.wav". The same text goes through the given setter, so the member and the
    // client settings agree.
    file = sounds + "/" + name;
    (settings.*store)(file.str());
}
} // namespace

// Only binds its arguments; no setting is read until ReadConfiguration runs. The settings, the
// site model and the chat must outlive this object, and the view must be set, because
// WriteConfiguration and SaveOnExit call it directly.
CConsoleSettings::CConsoleSettings(IMainWindowView* view, ClientSettings& settings, CSiteModel& site,
                                   CConsoleChat& chat)
    : m_pView(view), m_settings(settings), m_site(site), m_chat(chat)
{
}

// Apart from the view preferences, each member filled here has its counterpart in
// WriteConfiguration. A new setting needs a line in both, or the operator's change does not
// survive a restart.
void CConsoleSettings::ReadConfiguration()
{
    PV_TRACE("CConsoleSettings::ReadConfiguration");
    ReadViewPreferences();
    m_displayColorOption = m_settings.getDisplaycolorOption();
    m_bSortByNumber = m_settings.getSortExtensionByNumber();
    m_bAvailableForChat = m_settings.getAvailableForChat();
    m_bCallSoundEnabled = m_settings.getCallSoundEnabled();
    m_strCallSoundFile = m_settings.getNewCallSound();
    m_bMessageSoundEnabled = m_settings.getMessageSoundEnabled();
    m_strMessageSoundFile = m_settings.getNewMessageSound();
    m_bThreeTabs = m_settings.getDisplayExtensionInThreeTabs();
    m_bShowPopUps = m_settings.getShowPopUps();
    m_bBringToFront = m_settings.getBringToFront();
    m_bNewMessagePopUp = m_settings.getNewMessagePopUp();
    m_bDefaultExtensionAction = m_settings.getDefaultExtensionAction();
    m_bMinimizeToTray = m_settings.getMinimizeToTray();
    m_bShowMenuBar = m_settings.getShowMenuBar();
    m_bShowMinimizeInfo = m_settings.getShowMinimizeInfo();
    m_bShowCOLines = m_settings.getShowCOLines();
    m_bLinesAsPhones = m_settings.getLinesAsPhones();
    m_nExtensionControlHeight = m_settings.getExtensionControlHeight();
    m_nPopupTimeout = m_settings.getToasterTimeout();
    m_strPreferredHuntGroup = m_settings.getC2CHG();
    m_nDoubleClickAction = m_settings.getC2CDblClkAction();
    // Must follow the reads above, because an empty member is what triggers the default.
    DefaultSoundFile(m_strCallSoundFile, "Ring_2.wav", &ClientSettings::setNewCallSound, m_settings);
    DefaultSoundFile(m_strMessageSoundFile, "Chime_high.wav", &ClientSettings::setNewMessageSound, m_settings);
}

void CConsoleSettings::WriteConfiguration()
{
    PV_TRACE("CConsoleSettings::WriteConfiguration");
    // Comes before SaveSettings, so that anything the window puts into the client settings goes
    // out with the same save.
    m_pView->StoreWindowSettings();
    // The correction applies to the stored value only; m_displayColorOption keeps what it had.
    m_settings.setDisplayColorOption(ClampedColorOption(m_displayColorOption));
    m_settings.setSortExtensionByNumber(m_bSortByNumber);
    m_settings.setAvailablaForChat(m_bAvailableForChat);
    m_settings.setCallSoundEnabled(m_bCallSoundEnabled);
    m_settings.setNewCallSound(m_strCallSoundFile.str());
    m_settings.setMessageSoundEnabled(m_bMessageSoundEnabled);
    m_settings.setNewMessageSound(m_strMessageSoundFile.str());
    m_settings.setDisplayExtensionInThreeTabs(m_bThreeTabs);
    m_settings.setShowPopUps(m_bShowPopUps);
    m_settings.setBringToFront(m_bBringToFront);
    m_settings.setNewMessagePopUp(m_bNewMessagePopUp);
    m_settings.setDefaultExtensionAction(m_bDefaultExtensionAction);
    m_settings.setMinimizeToTray(m_bMinimizeToTray);
    m_settings.setShowMenuBar(m_bShowMenuBar);
    m_settings.setShowMinimizeInfo(m_bShowMinimizeInfo);
    m_settings.setShowCOLines(m_bShowCOLines);
    m_settings.setLinesAsPhones(m_bLinesAsPhones);
    m_settings.setExtensionControlHeight(m_nExtensionControlHeight);
    m_settings.setToasterTimeout(m_nPopupTimeout);
    m_settings.setC2CHG(m_strPreferredHuntGroup.str());
    m_settings.setC2CDblClkAction(m_nDoubleClickAction);
    // One save after all the setters. The view preferences are part of it only as far as
    // SaveViewPreferences has already put them into m_settings.
    m_settings.SaveSettings();
}

void CConsoleSettings::SaveOnExit()
{
    // A collapsed list leaves a height of zero or below (how far the window ends below its top,
    // less 20), which the next start restores as well; 0 means the window never laid it out.
    const int height = m_pView->GetExtensionListHeight();
    // A height of 240 or -20 replaces the member, while 0 leaves the value from ReadConfiguration
    // or from the last SetExtensionControlHeight.
    if (height != 0)
        m_nExtensionControlHeight = height;
    // Must precede WriteConfiguration: this call only hands the text to the client settings, and
    // the save comes at the end of WriteConfiguration.
    SaveViewPreferences();
    WriteConfiguration();
}

int CConsoleSettings::GetDisplayOption() const
{
    // Translated on each call, so a changed colour option takes effect with no cached scheme to
    // refresh.
    return SchemeOfColorOption(m_displayColorOption);
}

void CConsoleSettings::SetAllElementsVisible(bool bInitial)
{
    PV_TRACE("CConsoleSettings::SetAllElementsVisible");
    PV_LOG << "bInitial: " << bInitial;
    if (bInitial)
    {
        // The model is not consulted here: ids are marked whether or not the site has them.
        m_viewPreferences.SetAllElementsVisible();
    }
    else
    {
        // Without the clear, ids that are in neither list would keep their old entries. Afterwards
        // a party missing from both lists counts as hidden, since IsViewEnabled answers false for
        // an absent id.
        m_viewPreferences.Clear();
        // Rows whose party fails the number check are passed over, here and in the lines list, so
        // only ids of the expected kind enter the map.
        const CRowList& all = m_site.GetExtensionListOfTab(0);
        for (int row = 0; row < all.GetItemCount(); ++row)
            if (IsValidExtension(all.GetParty(row)))
                m_viewPreferences.SetViewEnabled(all.GetParty(row), true);
        const CRowList& lines = m_site.GetLinesList();
        for (int row = 0; row < lines.GetItemCount(); ++row)
            if (IsValidLine(lines.GetParty(row)))
                m_viewPreferences.SetViewEnabled(lines.GetParty(row), true);
    }
    for (const auto& [party, shown] : m_viewPreferences.GetMap())
        PV_LOG << "party: " << party << ", enabled: " << shown;
}

void CConsoleSettings::ReadViewPreferences()
{
    m_viewPreferences.Read(CString(m_settings.getViewPreferences()));
}

void CConsoleSettings::VerifyShowSettings()
{
    PV_TRACE("CConsoleSettings::VerifyShowSettings");
    // Collects the ids from two model maps and two directory lists. An id found twice does no
    // harm, because Merge keys its result by id.
    std::vector<int> known;
    for (const auto& [url, record] : m_site.GetExtensionMap())
        known.push_back(url);
    for (const auto& [line, record] : m_site.GetLineMap())
        known.push_back(line);
    // Directory entries hold their id as text, so it is converted to the integer key the
    // preferences use.
    for (const CSiteDirectory::ResourceEntry& entry : m_site.GetSiteDirectory().RemoteExtensions())
        known.push_back(TextToInt(entry.szURL.str()));
    for (const CSiteDirectory::ResourceEntry& entry : m_site.GetSiteDirectory().RingGroups())
        known.push_back(TextToInt(entry.szURL.str()));
    // The text comes from m_settings, so choices not yet handed there by SaveViewPreferences reach
    // the result only through what Merge carries over from the current map.
    m_viewPreferences.Merge(CString(m_settings.getViewPreferences()), known);
}

CString CConsoleSettings::SaveViewPreferences()
{
    const CString text = m_viewPreferences.Write();
    PV_LOG << "prefs: " << text;
    // Updates the client settings without calling SaveSettings; WriteConfiguration does that.
    m_settings.setViewPreferences(text.str());
    return text;
}

void CConsoleSettings::SetViewPreferences(const std::map<int, bool>& preferences)
{
    // The given map replaces the whole choice, so an id it lacks becomes hidden. The client
    // settings stay unchanged until SaveViewPreferences.
    m_viewPreferences.Clear();
    for (const auto& [party, shown] : preferences)
        m_viewPreferences.SetViewEnabled(party, shown);
}

std::vector<CLineData> CConsoleSettings::GetLines() const
{
    // Ascending line id, as the lines were numbered: the hash map itself keeps no order.
    std::vector<CLineData> lines;
    for (const auto& [line, record] : m_site.GetLineMap())
        lines.push_back(m_site.GetLineMapData(line));
    std::sort(lines.begin(), lines.end(),
              [](const CLineData& a, const CLineData& b) { return a.m_lineNumber < b.m_lineNumber; });
    return lines;
}

std::vector<CExtensionData> CConsoleSettings::GetExtensions() const
{
    // Ascending URL id: local extensions, then remote extensions, then ring groups.
    std::vector<CExtensionData> extensions;
    // Only the key is taken from the map. The record is fetched through the model because stored
    // records carry no status; it is filled in when the model hands one out.
    for (const auto& [url, record] : m_site.GetExtensionMap())
        extensions.push_back(m_site.GetExtensionMapData(0, url));
    std::sort(extensions.begin(), extensions.end(),
              [](const CExtensionData& a, const CExtensionData& b) { return a.m_url < b.m_url; });
    return extensions;
}

CString CConsoleSettings::GetStartupPath()
{
    const CString folder = GetInstallationDirectory(InstallDirConsole);
    // The folder is joined with a slash, so "C:/Console" gives "C:/Console/HalvendrixConsole".
    // Without the check an unrecorded installation would yield a path at the root.
    return folder.IsEmpty() ? CString() : folder + "/HalvendrixConsole";
}

// ---- Chat client: the chat windows' requests.

void CConsoleSettings::SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text)
{
    // Like the two typing requests below, this passes its arguments on unchanged and keeps nothing
    // here.
    m_chat.SendPrivateMessage(nOwnId, nPartnerId, text);
}

void CConsoleSettings::SendTypingNotification(int nOwnId, int nPartnerId)
{
    m_chat.SendTypingNotification(nOwnId, nPartnerId);
}

void CConsoleSettings::SendEndOfTypingNotification(int nOwnId, int nPartnerId)
{
    m_chat.SendEndOfTypingNotification(nOwnId, nPartnerId);
}
