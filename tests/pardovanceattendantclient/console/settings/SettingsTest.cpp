// The main window's copy of the console settings: every setting is read from "clientSettings.xml"
// at start and written back, with the sound-file defaults and the colour-scheme clamp.
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "InstallPaths.h"
#include "LocalFileProblems.h"
#include "Registry.h"
#include "RuntimeRoot.h"

#include <functional>

namespace
{
// Tests that move values both ways between the stored ClientSettings and the model's working copy.
// A value put in through StoredSettings() shows in the copy once ReadConfiguration has run, and a
// value changed in the copy shows in the store after WriteConfiguration. The two directions are
// not symmetrical: the colour scheme is corrected only on writing, while empty sound files are
// filled in, and stored, on reading. View preferences take a longer path, since the stored choices
// are merged with the parties of the site once it is loaded. The last test starts the model on
// damaged files and counts what the user is told.
class Settings : public ConsoleFixture
{
};
} // namespace

// Each case uses two different values, one for each direction, so a setting that is read but not
// written, or the reverse, fails on its own check.
TEST_F(Settings, EverySettingIsReadAtStartAndWrittenBack)
{
    // Each value flips a setting's fresh default; comparisons use the default taken before.
    struct Defaults
    {
        // The order of these members must match the getters in the initializer of d. Aggregate
        // initialization goes by position and every member is a bool, so two swapped entries would
        // still compile and give a case the wrong default.
        bool popUps, front, messagePopUp, action, tray, menuBar, minimizeInfo, chat, callSound, messageSound, tabs,
            sort, coLines, phones;
    };
    ClientSettings& s = StoredSettings();
    // Copied by value before any case runs, because the cases change the same settings that these
    // getters read.
    const Defaults d{s.getShowPopUps(),          s.getBringToFront(),       s.getNewMessagePopUp(),
                     s.getDefaultExtensionAction(), s.getMinimizeToTray(),  s.getShowMenuBar(),
                     s.getShowMinimizeInfo(),    s.getAvailableForChat(),   s.getCallSoundEnabled(),
                     s.getMessageSoundEnabled(), s.getDisplayExtensionInThreeTabs(), s.getSortExtensionByNumber(),
                     s.getShowCOLines(),         s.getLinesAsPhones()};

    // One setting: a value put into the settings file, the same seen in the window's copy; another
    // value set in the copy, the same found in the file after the copy was written and the file
    // read again.
    struct Case
    {
        const char* name;
        std::function<void(ClientSettings&)> storeFirst;
        // The two checks look at opposite sides: holdsFirst at the window's copy after a read,
        // storedSecond at the store after a write.
        std::function<bool(CConsoleSettings&)> holdsFirst;
        std::function<void(CConsoleSettings&)> setSecond;
        std::function<bool(ClientSettings&)> storedSecond;
    };
    // Builds the case for a plain bool setting: the first value is the opposite of the default,
    // the second the default itself. With a default of true, false is stored and expected in the
    // copy, then true is set in the copy and expected in the store. The member function returns a
    // reference so that it serves both the check and the assignment; its lambdas need the explicit
    // bool& return type, as a deduced one would be a plain bool.
    auto flag = [](const char* name, bool def, void (ClientSettings::*set)(bool), bool (ClientSettings::*get)(),
                   std::function<bool&(CConsoleSettings&)> member)
    {
        // These lambdas capture by copy because they outlive the call to flag, whose parameters
        // are gone by the time the loop runs them. The hand-written cases below may capture d by
        // reference, since d lives until the end of the test.
        return Case{name, [=](ClientSettings& st) { (st.*set)(!def); },
                    [=](CConsoleSettings& c) { return member(c) == !def; },
                    [=](CConsoleSettings& c) { member(c) = def; },
                    [=](ClientSettings& st) { return (st.*get)() == def; }};
    };
    // The cases that are not flags use fixed pairs of values. The colour schemes 2 and 3 are both
    // ones that WriteConfiguration keeps, and the list height includes a negative value, -35,
    // which must come back unchanged.
    std::vector<Case> cases{
        flag("show pop-ups", d.popUps, &ClientSettings::setShowPopUps, &ClientSettings::getShowPopUps,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bShowPopUps; }),
        flag("bring to front", d.front, &ClientSettings::setBringToFront, &ClientSettings::getBringToFront,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bBringToFront; }),
        flag("new-message pop-up", d.messagePopUp, &ClientSettings::setNewMessagePopUp,
             &ClientSettings::getNewMessagePopUp,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bNewMessagePopUp; }),
        flag("default extension action", d.action, &ClientSettings::setDefaultExtensionAction,
             &ClientSettings::getDefaultExtensionAction,
             [](CConsoleSettings& c) -> bool&
             { return c.GetOptions().m_bDefaultExtensionAction; }),
        flag("minimize to tray", d.tray, &ClientSettings::setMinimizeToTray,
             &ClientSettings::getMinimizeToTray,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bMinimizeToTray; }),
        flag("menu bar", d.menuBar, &ClientSettings::setShowMenuBar, &ClientSettings::getShowMenuBar,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bShowMenuBar; }),
        flag("minimize information", d.minimizeInfo, &ClientSettings::setShowMinimizeInfo,
             &ClientSettings::getShowMinimizeInfo,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bShowMinimizeInfo; }),
        flag("available for chat", d.chat, &ClientSettings::setAvailablaForChat,
             &ClientSettings::getAvailableForChat,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bAvailableForChat; }),
        flag("call sound", d.callSound, &ClientSettings::setCallSoundEnabled,
             &ClientSettings::getCallSoundEnabled,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bCallSoundEnabled; }),
        flag("message sound", d.messageSound, &ClientSettings::setMessageSoundEnabled,
             &ClientSettings::getMessageSoundEnabled,
             [](CConsoleSettings& c) -> bool&
             { return c.GetOptions().m_bMessageSoundEnabled; }),
        flag("three tabs", d.tabs, &ClientSettings::setDisplayExtensionInThreeTabs,
             &ClientSettings::getDisplayExtensionInThreeTabs,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bThreeTabs; }),
        flag("sort by number", d.sort, &ClientSettings::setSortExtensionByNumber,
             &ClientSettings::getSortExtensionByNumber,
             [](CConsoleSettings& c) -> bool& { return c.GetOptions().m_bSortByNumber; }),
        Case{"lines panel", [&](ClientSettings& st) { st.setShowCOLines(!d.coLines); },
             [&](CConsoleSettings& c) { return c.IsLinesPanelShown() == !d.coLines; },
             [&](CConsoleSettings& c) { c.SetLinesPanelShown(d.coLines); },
             [&](ClientSettings& st) { return st.getShowCOLines() == d.coLines; }},
        Case{"lines as phones", [&](ClientSettings& st) { st.setLinesAsPhones(!d.phones); },
             [&](CConsoleSettings& c) { return c.AreLinesShownAsPhones() == !d.phones; },
             [&](CConsoleSettings& c) { c.SetLinesAsPhones(d.phones); },
             [&](ClientSettings& st) { return st.getLinesAsPhones() == d.phones; }},
        Case{"call sound file", [](ClientSettings& st) { st.setNewCallSound("/sounds/a.wav"); },
             [](CConsoleSettings& c)
             { return c.GetOptions().m_strCallSoundFile == "/sounds/a.wav"; },
             [](CConsoleSettings& c) { c.GetOptions().m_strCallSoundFile = "/sounds/b.wav"; },
             [](ClientSettings& st) { return st.getNewCallSound() == "/sounds/b.wav"; }},
        Case{"message sound file", [](ClientSettings& st) { st.setNewMessageSound("/sounds/c.wav"); },
             [](CConsoleSettings& c)
             { return c.GetOptions().m_strMessageSoundFile == "/sounds/c.wav"; },
             [](CConsoleSettings& c)
             { c.GetOptions().m_strMessageSoundFile = "/sounds/d.wav"; },
             [](ClientSettings& st) { return st.getNewMessageSound() == "/sounds/d.wav"; }},
        Case{"colour scheme", [](ClientSettings& st) { st.setDisplayColorOption(2); },
             [](CConsoleSettings& c) { return c.GetOptions().m_displayColorOption == 2; },
             [](CConsoleSettings& c) { c.GetOptions().m_displayColorOption = 3; },
             [](ClientSettings& st) { return st.getDisplaycolorOption() == 3; }},
        Case{"extension list height", [](ClientSettings& st) { st.setExtensionControlHeight(300); },
             [](CConsoleSettings& c) { return c.GetExtensionControlHeight() == 300; },
             [](CConsoleSettings& c) { c.SetExtensionControlHeight(-35); },
             [](ClientSettings& st) { return st.getExtensionControlHeight() == -35; }},
        Case{"pop-up time-out", [](ClientSettings& st) { st.setToasterTimeout(4); },
             [](CConsoleSettings& c) { return c.GetOptions().m_nPopupTimeout == 4; },
             [](CConsoleSettings& c) { c.GetOptions().m_nPopupTimeout = 2; },
             [](ClientSettings& st) { return st.getToasterTimeout() == 2; }},
        Case{"preferred hunt group", [](ClientSettings& st) { st.setC2CHG("9"); },
             [](CConsoleSettings& c) { return c.GetPreferredHG() == "9"; },
             [](CConsoleSettings& c) { c.GetOptions().m_strPreferredHuntGroup = "83"; },
             [](ClientSettings& st) { return st.getC2CHG() == "83"; }},
        Case{"double-click action", [](ClientSettings& st) { st.setC2CDblClkAction(1); },
             [](CConsoleSettings& c) { return c.GetC2CDblClickAction() == 1; },
             [](CConsoleSettings& c) { c.GetOptions().m_nDoubleClickAction = 0; },
             [](ClientSettings& st) { return st.getC2CDblClkAction() == 0; }},
    };

    // The cases share one store and nothing is reset between them, so a new case should touch only
    // its own setting.
    for (const Case& setting : cases)
    {
        // The checks below are the same lines for every case; the trace puts the setting's name
        // into a failure message.
        SCOPED_TRACE(setting.name);
        // StoredSettings() and GetSettings() are asked again at each step instead of keeping
        // references across the restarts.
        setting.storeFirst(StoredSettings());
        RestartModel();
        m_model->GetSettings().ReadConfiguration();
        // EXPECT rather than ASSERT, so one failing setting does not keep the remaining ones from
        // being checked.
        EXPECT_TRUE(setting.holdsFirst(m_model->GetSettings()));
        setting.setSecond(m_model->GetSettings());
        // Must come before the restart: until it is written, the second value exists only in the
        // window's copy, and the store still holds the first.
        m_model->GetSettings().WriteConfiguration();
        RestartModel();
        EXPECT_TRUE(setting.storedSecond(StoredSettings()));
    }
}

TEST_F(Settings, AColourSchemeOutsideTheKnownOnesIsWrittenAsTheDefault)
{
    // The values lie just below the range, just above it and well beyond it; 3, the neighbour of
    // 4, is kept as it is in the test above.
    for (int option : {-1, 4, 9})
    {
        // Set through the model's own GetOptions(), which gives the same options that
        // GetSettings() writes.
        m_model->GetOptions().m_displayColorOption = option;
        m_model->GetSettings().WriteConfiguration();
        EXPECT_EQ(StoredSettings().getDisplaycolorOption(), 0) << option;
    }
    // Read as it stands: the windows fall back to the default scheme themselves.
    StoredSettings().setDisplayColorOption(7);
    // The 7 was put straight into the store, past the correction in WriteConfiguration, and
    // reading must not turn it into 0.
    m_model->GetSettings().ReadConfiguration();
    EXPECT_EQ(m_model->GetOptions().m_displayColorOption, 7);
}

TEST_F(Settings, EmptySoundFilesBecomeTheSoundsFoldersFilesAndAreStored)
{
    ClientSettings& settings = StoredSettings();
    settings.setNewCallSound("");
    settings.setNewMessageSound("");
    // Without a recorded installation there is no Sounds folder: the files stay empty.
    m_model->GetSettings().ReadConfiguration();
    EXPECT_TRUE(m_model->GetOptions().m_strCallSoundFile.IsEmpty());
    // The store must stay empty too, so that a later read still finds something to fill in.
    EXPECT_TRUE(settings.getNewCallSound().empty());

    // This registry value is what makes the installation known; the same read that left the files
    // empty above now finds the Sounds folder.
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, GetProductRegistryKeyPath().str() + "Halvendrix Console",
                                "InstallDirectory", RuntimeRoot::ConsoleDir());
    m_model->GetSettings().ReadConfiguration();
    const std::string sounds = RuntimeRoot::SoundsDir();
    EXPECT_EQ(m_model->GetOptions().m_strCallSoundFile, sounds + "/Ring_2.wav");
    EXPECT_EQ(m_model->GetOptions().m_strMessageSoundFile, sounds + "/Chime_high.wav");
    // No WriteConfiguration was called: ReadConfiguration itself stores the file names it fills
    // in.
    EXPECT_EQ(settings.getNewCallSound(), sounds + "/Ring_2.wav");
    EXPECT_EQ(settings.getNewMessageSound(), sounds + "/Chime_high.wav");

    // A chosen file is kept.
    settings.setNewCallSound("/home/op/bell.wav");
    // Only an empty entry is replaced, so the recorded installation makes no difference to a file
    // that is already set.
    m_model->GetSettings().ReadConfiguration();
    EXPECT_EQ(m_model->GetOptions().m_strCallSoundFile, "/home/op/bell.wav");
}

TEST_F(Settings, ViewPreferencesMergeWithTheModelAndAreSaved)
{
    // The text holds entries of a party number and T or F, with semicolons around them; this one
    // hides party 11003.
    StoredSettings().setViewPreferences(";11003,F;");
    m_model->GetSettings().ReadConfiguration();
    // Both answers are false here for different reasons: 11003 is stored as hidden, while 11002 is
    // simply unknown. Only after the site is loaded do the two differ.
    EXPECT_FALSE(m_model->IsViewEnabled(11003));
    EXPECT_FALSE(m_model->IsViewEnabled(11002)); // not in the map yet
    LogIn();
    LoadSite();
    // The stored choice holds; every other party of the site shows.
    EXPECT_FALSE(m_model->IsViewEnabled(11003));
    EXPECT_TRUE(m_model->IsViewEnabled(11002));
    EXPECT_TRUE(m_model->IsViewEnabled(30000));
    // Taken without a write in between, so loading the site must itself have saved the merged
    // choices.
    const std::string saved = StoredSettings().getViewPreferences();
    // Searching with both semicolons keeps a longer number that ends in the same digits from
    // matching.
    EXPECT_NE(saved.find(";11003,F;"), std::string::npos);
    EXPECT_NE(saved.find(";11002,T;"), std::string::npos);

    // Every party of the lists shown (the lists reloaded with the merged choice), then of the
    // whole numbering plan.
    m_model->LoadInitialDataFromComlink(1, 0);
    // With false, only parties present in the loaded lists are made visible, so 11003 and 14128
    // stay hidden; with true, below, 14128 becomes visible as well.
    m_model->GetSettings().SetAllElementsVisible(false);
    EXPECT_TRUE(m_model->IsViewEnabled(11002));
    EXPECT_FALSE(m_model->IsViewEnabled(11003)); // hidden, so not in the lists
    EXPECT_FALSE(m_model->IsViewEnabled(14128));
    m_model->GetSettings().SetAllElementsVisible(true);
    EXPECT_TRUE(m_model->IsViewEnabled(14128));
    const CString text = m_model->GetSettings().SaveViewPreferences();
    // SaveViewPreferences returns the same text that it stores.
    EXPECT_EQ(text, CString(StoredSettings().getViewPreferences()));
    EXPECT_NE(text.Find(";14128,T;"), -1);
}

// Settings that cannot be read are told once in a message; an address-book database that cannot
// be used is told once out of the way (it may come up during a call), in plain words without the
// file's path; the files are kept.
TEST_F(Settings, BrokenFilesAreToldOnce)
{
    const std::string settingsPath = RuntimeRoot::AllUsersProfileDir() + "/clientSettings.xml";
    const std::string databasePath = RuntimeRoot::AllUsersProfileDir() + "/user201.sqlite";
    // The damage is done inside the restart, so that the new model meets the broken files when it
    // starts.
    RestartModel(
        [&]
        {
            // Forgets what has already been told, since a problem reported earlier would not be
            // reported again and the counts below would be wrong.
            CLocalFileProblems::ResetForTesting();
            // The XML breaks off with its elements still open, so it cannot be parsed.
            TestRoot::WriteFile(settingsPath, "<?xml version=\"1.0\"?><ACClientSettings><connection>");
            TestRoot::WriteFile(databasePath, "");
        });
    LogIn();
    LoadSite();
    Pump();
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : m_view.m_boxes)
        texts.push_back(box.text.str());
    // ASSERT, because the next line uses texts[0], which must not be touched when the list is
    // empty; the same holds for the notices below.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("settings file " + settingsPath + " cannot be read"), std::string::npos) << texts[0];
    ASSERT_EQ(m_view.m_notices.size(), 1u);
    const std::string notice = m_view.m_notices[0].str();
    EXPECT_NE(notice.find("Your address book and call log could not be read"), std::string::npos) << notice;
    // Here npos is the wanted result: unlike the message box, which names the full path, the
    // notice must not contain the folder.
    EXPECT_EQ(notice.find(RuntimeRoot::AllUsersProfileDir()), std::string::npos) << notice;
    // The damaged text must still be there exactly, not replaced by fresh defaults during the
    // start.
    EXPECT_EQ(TestRoot::ReadFile(settingsPath), "<?xml version=\"1.0\"?><ACClientSettings><connection>");

    // Saving again and again tells nothing more.
    StoredSettings().SaveSettings();
    StoredSettings().SaveSettings();
    Pump();
    // The lists were not cleared after the first check, so a count of 1 means that the two saves
    // added nothing.
    EXPECT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_notices.size(), 1u);
    // Clears the record of told problems again, so that it does not carry over into later tests.
    CLocalFileProblems::ResetForTesting();
}
