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
    // A value outside the range falls back to PVCDisplayDefault, not to the nearest end: one above
    // PVCDisplayOption3 is stored as the default, not as PVCDisplayOption3.
    return option < PVCDisplayDefault || option > PVCDisplayOption3 ? PVCDisplayDefault : option;
}

// An empty sound file becomes the Sounds folder's file of that name (stored at once); without a
// Sounds folder it stays empty.
void DefaultSoundFile(CString& file, const char* name, void (ClientSettings::*store)(const std::string&),
                      ClientSettings& settings)
{
    if (!file.IsEmpty())
        return;
    const CString sounds = GetInstallationDirectory(InstallDirSounds);
    if (sounds.IsEmpty())
        return;
    // file refers to the caller's member, so this one assignment updates the window's copy and the
    // next statement passes the same path to the given setter. For "Ring_2.wav" the result is the
    // Sounds folder followed by "/Ring_2.wav". SaveSettings is not called here.
    file = sounds + "/" + name;
    (settings.*store)(file.str());
}
} // namespace

// Nothing is read from the client settings yet; the stored values arrive with ReadConfiguration.
// The view must not be null by the time WriteConfiguration or SaveOnExit runs, since both call it
// unconditionally.
CConsoleSettings::CConsoleSettings(IMainWindowView* view, CSiteModel& site, CConsoleChat& chat)
    : m_pView(view), m_site(site), m_chat(chat)
{
}

void CConsoleSettings::ReadConfiguration()
{
    PV_TRACE("CConsoleSettings::ReadConfiguration");
    // Done ahead of the check below, so the view preferences are read even when there are no
    // client settings; they are then read from empty text.
    ReadViewPreferences();
    ClientSettings* settings = ClientSettings::Instance();
    // Without client settings the members filled below keep the values they already had.
    if (!settings)
        return;
    m_displayColorOption = settings->getDisplaycolorOption();
    m_bSortByNumber = settings->getSortExtensionByNumber();
    m_bAvailableForChat = settings->getAvailableForChat();
    m_bCallSoundEnabled = settings->getCallSoundEnabled();
    m_strCallSoundFile = settings->getNewCallSound();
    m_bMessageSoundEnabled = settings->getMessageSoundEnabled();
    m_strMessageSoundFile = settings->getNewMessageSound();
    m_bThreeTabs = settings->getDisplayExtensionInThreeTabs();
    m_bShowPopUps = settings->getShowPopUps();
    m_bBringToFront = settings->getBringToFront();
    m_bNewMessagePopUp = settings->getNewMessagePopUp();
    m_bDefaultExtensionAction = settings->getDefaultExtensionAction();
    m_bMinimizeToTray = settings->getMinimizeToTray();
    m_bShowMenuBar = settings->getShowMenuBar();
    m_bShowMinimizeInfo = settings->getShowMinimizeInfo();
    m_bShowCOLines = settings->getShowCOLines();
    m_bLinesAsPhones = settings->getLinesAsPhones();
    m_nExtensionControlHeight = settings->getExtensionControlHeight();
    m_nPopupTimeout = settings->getToasterTimeout();
    m_strPreferredHuntGroup = settings->getC2CHG();
    m_nDoubleClickAction = settings->getC2CDblClkAction();
    // The two defaults must follow the reads above: they act only on a path that is still empty,
    // and a later read would replace the member again.
    DefaultSoundFile(m_strCallSoundFile, "Ring_2.wav", &ClientSettings::setNewCallSound, *settings);
    DefaultSoundFile(m_strMessageSoundFile, "Chime_high.wav", &ClientSettings::setNewMessageSound, *settings);
}

void CConsoleSettings::WriteConfiguration()
{
    PV_TRACE("CConsoleSettings::WriteConfiguration");
    // The view is called before the check for client settings, so this happens even when nothing
    // else can be written, and it comes ahead of SaveSettings at the end.
    m_pView->StoreWindowSettings();
    ClientSettings* settings = ClientSettings::Instance();
    if (!settings)
        return;
    // Only the stored value is corrected; m_displayColorOption itself keeps what it held, and
    // GetDisplayOption goes on working from that.
    settings->setDisplayColorOption(ClampedColorOption(m_displayColorOption));
    settings->setSortExtensionByNumber(m_bSortByNumber);
    settings->setAvailablaForChat(m_bAvailableForChat);
    settings->setCallSoundEnabled(m_bCallSoundEnabled);
    settings->setNewCallSound(m_strCallSoundFile.str());
    settings->setMessageSoundEnabled(m_bMessageSoundEnabled);
    settings->setNewMessageSound(m_strMessageSoundFile.str());
    settings->setDisplayExtensionInThreeTabs(m_bThreeTabs);
    settings->setShowPopUps(m_bShowPopUps);
    settings->setBringToFront(m_bBringToFront);
    settings->setNewMessagePopUp(m_bNewMessagePopUp);
    settings->setDefaultExtensionAction(m_bDefaultExtensionAction);
    settings->setMinimizeToTray(m_bMinimizeToTray);
    settings->setShowMenuBar(m_bShowMenuBar);
    settings->setShowMinimizeInfo(m_bShowMinimizeInfo);
    settings->setShowCOLines(m_bShowCOLines);
    settings->setLinesAsPhones(m_bLinesAsPhones);
    settings->setExtensionControlHeight(m_nExtensionControlHeight);
    settings->setToasterTimeout(m_nPopupTimeout);
    settings->setC2CHG(m_strPreferredHuntGroup.str());
    settings->setC2CDblClkAction(m_nDoubleClickAction);
    // One save after all the setters. A new setting has to be set above this call to be part of
    // it.
    settings->SaveSettings();
}

void CConsoleSettings::SaveOnExit()
{
    // A collapsed list leaves a height of zero or below (how far the window ends below its top,
    // less 20), which the next start restores as well; 0 means the window never laid it out.
    const int height = m_pView->GetExtensionListHeight();
    // With 0 the height from ReadConfiguration, or the last one set, stays and is written back. A
    // height of 300 replaces it, and so does -20, from a list whose window ends level with its
    // top.
    if (height != 0)
        m_nExtensionControlHeight = height;
    // The view preferences have to go into the client settings first, because WriteConfiguration
    // does not set them itself but ends with the SaveSettings call.
    SaveViewPreferences();
    WriteConfiguration();
}

int CConsoleSettings::GetDisplayOption() const
{
    return SchemeOfColorOption(m_displayColorOption);
}

void CConsoleSettings::SetAllElementsVisible(bool bInitial)
{
    PV_TRACE("CConsoleSettings::SetAllElementsVisible");
    PV_LOG << "bInitial: " << bInitial;
    // The initial case leaves it to the preferences object and needs no lists. The other case
    // names each party one by one, so it depends on the site model's lists being filled.
    if (bInitial)
    {
        m_viewPreferences.SetAllElementsVisible();
    }
    else
    {
        // Starting from nothing drops the entries of parties that are no longer in the lists,
        // including those that were switched off.
        m_viewPreferences.Clear();
        const CRowList<CExtensionData>& all = m_site.GetExtensionListOfTab(0);
        // Rows without data and rows whose number is not a valid extension get no entry; the loop
        // over the lines below applies the same rule.
        for (int row = 0; row < all.GetItemCount(); ++row)
            if (const CExtensionData* data = all.GetData(row); data && IsValidExtension(data->m_url))
                m_viewPreferences.SetViewEnabled(data->m_url, true);
        for (int row = 0; row < m_site.GetLinesList().GetItemCount(); ++row)
            if (const CLineData* data = m_site.GetLinesList().GetData(row);
                data && IsValidLine(data->m_lineNumber))
                m_viewPreferences.SetViewEnabled(data->m_lineNumber, true);
    }
    for (const auto& [party, shown] : m_viewPreferences.GetMap())
        PV_LOG << "party: " << party << ", enabled: " << shown;
}

void CConsoleSettings::ReadViewPreferences()
{
    ClientSettings* settings = ClientSettings::Instance();
    m_viewPreferences.Read(settings ? CString(settings->getViewPreferences()) : CString());
}

void CConsoleSettings::VerifyShowSettings()
{
    PV_TRACE("CConsoleSettings::VerifyShowSettings");
    // Extensions, lines, remote extensions and ring groups share this one list of ids, as they
    // share one map in the preferences. An id found in more than one source is added again, since
    // nothing here removes duplicates.
    std::vector<int> known;
    for (const auto& [url, record] : m_site.GetExtensionMap())
        known.push_back(url);
    for (const auto& [line, record] : m_site.GetLineMap())
        known.push_back(line);
    // The directory entries hold their URL as text, so it is converted to the number under which
    // the preferences keep a party.
    for (const CSiteDirectory::ResourceEntry& entry : m_site.GetSiteDirectory().RemoteExtensions())
        known.push_back(TextToInt(entry.szURL.str()));
    for (const CSiteDirectory::ResourceEntry& entry : m_site.GetSiteDirectory().RingGroups())
        known.push_back(TextToInt(entry.szURL.str()));
    ClientSettings* settings = ClientSettings::Instance();
    // The stored text is merged, not the current set, so changes that SaveViewPreferences has not
    // yet stored are not in what is passed. Without client settings the current set is written out
    // as text and takes its place.
    m_viewPreferences.Merge(settings ? CString(settings->getViewPreferences()) : m_viewPreferences.Write(),
                            known);
}

CString CConsoleSettings::SaveViewPreferences()
{
    const CString text = m_viewPreferences.Write();
    PV_LOG << "prefs: " << text;
    // The text is returned even when there are no client settings to take it. This sets the value
    // only; SaveSettings runs in WriteConfiguration.
    if (ClientSettings* settings = ClientSettings::Instance())
        settings->setViewPreferences(text.str());
    return text;
}

void CConsoleSettings::SetViewPreferences(const std::map<int, bool>& preferences)
{
    // The given map replaces the whole set: a party missing from it loses its entry instead of
    // keeping the old one. The change stays in memory until SaveViewPreferences.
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
    for (const auto& [url, record] : m_site.GetExtensionMap())
        extensions.push_back(m_site.GetExtensionMapData(0, url));
    // The grouping by kind comes only from the number ranges, as the sort compares nothing but the
    // id.
    std::sort(extensions.begin(), extensions.end(),
              [](const CExtensionData& a, const CExtensionData& b) { return a.m_url < b.m_url; });
    return extensions;
}

CString CConsoleSettings::GetStartupPath()
{
    const CString folder = GetInstallationDirectory(InstallDirConsole);
    // An unknown folder gives an empty path; joining it regardless would give
    // "/HalvendrixConsole", a path at the root of the file system.
    return folder.IsEmpty() ? CString() : folder + "/HalvendrixConsole";
}

// ---- Chat client: the chat windows' requests.

void CConsoleSettings::SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text)
{
    // Handed on as given: neither the ids nor an empty text is checked here.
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
