// The console preferences pages: their members follow the controls, the test sound is stopped
// when it has to be, the colour and time-out choices map both ways, the hunt-group choice, the
// phone-book buttons, and the View page's copy of the view preferences.
#include "COptionsPropertyPage_View.h"
#include "COptionsPropertyPages.h"
#include "CSoundOptionsPage.h"
#include "CTreePropSheet.h"
#include "ConsoleWindowTestSupport.h"
#include "DialogKit.h"
#include "FakeConsoleHost.h"
#include "TestRoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{
// Gives null when the id is unknown or the control is of another class. The tests use the result
// at once, so id and type must match the page's layout.
template <class W> W* Control(CDialog* dialog, int id)
{
    return dynamic_cast<W*>(dialog->GetDlgItem(id));
}

// Stands in for the main window behind the View page. It keeps the stored preferences in a map and
// counts the calls to verify and save, so a test can tell when the page writes its changes back.
class CFakeViewHost : public IViewOptionsHost
{
public:
    CFakeViewHost()
    {
        FillDirectory(directory);
        auto line = [this](int number, int type, const char* phone)
        {
            CLineData data;
            data.m_lineNumber = number;
            data.m_lineType = type;
            data.m_linePhoneNumber = phone;
            lines.push_back(data);
        };
        line(13, 0, "");
        line(14, 0, "555-0100");
        line(51, 1, "");
        line(902, 2, "");
        auto extension = [this](int url, const char* name)
        {
            CExtensionData data;
            data.m_url = url;
            data.m_name = name;
            extensions.push_back(data);
        };
        // Added out of order, so that the list has to sort them. Party 11002 is shown as extension
        // 202, and 99 fits no known kind.
        extension(11002, "Reception");
        extension(11001, "Anna Lindqvist");
        extension(99, "Odd");
        map = {{11001, true}, {11002, false}, {13, true}, {14, false}};
    }
    void VerifyShowSettings() override { ++verifies; }
    std::map<int, bool> GetViewPreferences() const override { return map; }
    void SetViewPreferences(const std::map<int, bool>& preferences) override { map = preferences; }
    CString SaveViewPreferences() override
    {
        ++saves;
        return CString();
    }
    std::vector<CLineData> GetLines() const override { return lines; }
    std::vector<CExtensionData> GetExtensions() const override { return extensions; }
    const CSiteDirectory* GetSiteDirectory() const override { return &directory; }

    CSiteDirectory directory;
    std::vector<CLineData> lines;
    std::vector<CExtensionData> extensions;
    std::map<int, bool> map;
    int verifies = 0;
    int saves = 0;
};

// The console's sound player as the sound pages use it: each request, in order.
class SoundTrials : public ISoundTrial
{
public:
    // The request is noted and nothing is played, so no report comes back to the page; the test
    // gives those reports itself.
    void PlayTrial(ESound sound, const CString& file) override
    {
        calls.push_back("play " + Name(sound) + " " + file.GetString());
    }
    void StopTrial(ESound sound) override { calls.push_back("stop " + Name(sound)); }
    static std::string Name(ESound sound) { return sound == ESound::NewCall ? "new-call" : "message"; }

    std::vector<std::string> calls;
};

// Each item becomes its text followed by "+" when checked or "-" when not, so an unchecked item
// with no text reads "-".
std::vector<std::string> Items(QListWidget* list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->item(i)->text().toStdString() +
                        (list->item(i)->checkState() == Qt::Checked ? "+" : "-"));
    return items;
}
} // namespace

TEST(NewCallsPage, PopUpChoicesAndTheTestSound)
{
    SoundTrials trials;
    COptionsPropertyPage_NewCalls page(&trials, false, "/sounds/ring.wav");
    // Set before Create(), because the controls take their first state from the members.
    page.m_bShowPopUps = true;
    CTreePropSheet sheet("Halvendrix Console Preferences");
    // A second page is needed so that the first one can be left.
    COptionsPropertyPage_Extensions other;
    sheet.AddPage(&page);
    sheet.AddPage(&other);
    sheet.Create();
    EXPECT_TRUE(Control<QRadioButton>(&page, 1108)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(&page, 1107)->isChecked());
    EXPECT_FALSE(Control<QLineEdit>(&page, 1174)->isEnabled());
    Control<QRadioButton>(&page, 1109)->click();
    EXPECT_FALSE(page.m_bShowPopUps);
    // Buttons 1107 and 1108 both go with pop-ups being shown; 1109 alone clears the flag.
    Control<QRadioButton>(&page, 1107)->click();
    EXPECT_TRUE(page.m_bShowPopUps);
    Control<QCheckBox>(&page, 1131)->click();
    EXPECT_TRUE(page.m_bSoundEnabled);
    EXPECT_TRUE(Control<QLineEdit>(&page, 1174)->isEnabled());
    Control<QLineEdit>(&page, 1174)->setText("/sounds/chime.wav");
    EXPECT_EQ(page.GetSoundFile(), "/sounds/chime.wav");
    SaveScreenshot(&sheet, "sheet-preferences-new-calls");

    // What is played is the text now in the field, not the file the page was made with.
    Control<QToolButton>(&page, 1175)->click();
    EXPECT_EQ(trials.calls, std::vector<std::string>{"play new-call /sounds/chime.wav"});
    // The button alone does not tell the page that a sound is running. Here the test plays the
    // part of the player and reports the start, and further down the stop.
    page.SetSoundPlaying();
    EXPECT_TRUE(page.ShowsStop());
    // Leaving the page stops the sound.
    sheet.SetActivePage(1);
    EXPECT_EQ(trials.calls, (std::vector<std::string>{"play new-call /sounds/chime.wav", "stop new-call"}));
    page.SetSoundStopped();
    EXPECT_FALSE(page.IsPlaying());
    EXPECT_FALSE(page.ShowsStop());
    // The window is taken down while both pages still exist: the second page was declared after
    // the sheet and is destroyed before it.
    sheet.DestroyWindow();
}

TEST(ChatPage, MembersFollowTheControls)
{
    SoundTrials trials;
    COptionsPropertyPage_Chat page(&trials, true, true, "/sounds/chime.wav");
    CTreePropSheet sheet("Halvendrix Console Preferences");
    sheet.AddPage(&page);
    sheet.Create();
    EXPECT_TRUE(Control<QCheckBox>(&page, 1131)->isChecked());
    // Both options start switched on, so one click on each box clears its member. With the sound
    // off, button 1173 is disabled as well.
    Control<QCheckBox>(&page, 1131)->click();
    Control<QCheckBox>(&page, 1132)->click();
    EXPECT_FALSE(page.m_bPopUpWhenMinimized);
    EXPECT_FALSE(page.m_bSoundEnabled);
    EXPECT_FALSE(Control<QPushButton>(&page, 1173)->isEnabled());
    sheet.DestroyWindow();
}

TEST(GeneralPage, ColourAndTimeOutChoices)
{
    // List rows and colour options are numbered differently: option 2 is row 0, while 1 and 3 keep
    // their number. Options 0 and -1 both lead to row 2, "blue".
    EXPECT_EQ(COptionsPropertyPage_General::ItemForColorOption(0), 2);
    EXPECT_EQ(COptionsPropertyPage_General::ItemForColorOption(-1), 2);
    EXPECT_EQ(COptionsPropertyPage_General::ItemForColorOption(2), 0);
    EXPECT_EQ(COptionsPropertyPage_General::ColorOptionForItem(1), 1);
    EXPECT_EQ(COptionsPropertyPage_General::ColorOptionForItem(3), 3);

    COptionsPropertyPage_General page(7);
    page.m_nColorOption = -1;
    page.m_bMinimizeToSystemTray = true;
    CTreePropSheet sheet("Halvendrix Console Preferences");
    sheet.AddPage(&page);
    sheet.Create();
    EXPECT_EQ(Control<QComboBox>(&page, 1447)->currentText(), "10 seconds");
    EXPECT_EQ(page.GetColorList()->currentItem()->text(), "blue");
    EXPECT_TRUE(Control<QRadioButton>(&page, 1106)->isChecked());
    SaveScreenshot(&sheet, "sheet-preferences-general");
    // The reverse of the mapping above: row 0 is stored as option 2 and not as 0.
    page.GetColorList()->setCurrentRow(0);
    EXPECT_EQ(page.m_nColorOption, 2);
    // The member takes the index of the chosen row, here 5.
    Control<QComboBox>(&page, 1447)->setCurrentIndex(5);
    EXPECT_EQ(page.m_nPopUpTimeout, 5);
    Control<QRadioButton>(&page, 1105)->click();
    EXPECT_FALSE(page.m_bMinimizeToSystemTray);
    Control<QCheckBox>(&page, 1104)->click();
    EXPECT_TRUE(page.m_bAutoStart);
    sheet.DestroyWindow();
}

TEST(ExtensionsPage, RadiosSetTheirFlags)
{
    COptionsPropertyPage_Extensions page;
    page.m_bSortByNumber = false;
    CTreePropSheet sheet("Halvendrix Console Preferences");
    sheet.AddPage(&page);
    sheet.Create();
    EXPECT_TRUE(Control<QRadioButton>(&page, 1109)->isChecked());
    // The three buttons belong to separate choices: a later click must not undo an earlier one, so
    // the flags are checked after all three.
    Control<QRadioButton>(&page, 1103)->click();
    Control<QRadioButton>(&page, 1104)->click();
    Control<QRadioButton>(&page, 1108)->click();
    EXPECT_FALSE(page.m_bDoubleClickCalls);
    EXPECT_FALSE(page.m_bSeparateTabs);
    EXPECT_TRUE(page.m_bSortByNumber);
    sheet.DestroyWindow();
}

TEST(ClickDialPage, HuntGroupChoice)
{
    CFakeConsoleHost host;
    // Pairs of stored hunt group and text shown. "10" and an empty value both show as "None", and
    // "88", which the list does not hold, leaves nothing chosen.
    const std::pair<const char*, const char*> stored[] = {
        {"10", "None"}, {"82", "82"}, {"", "None"}, {"88", ""}};
    for (const auto& [text, shown] : stored)
    {
        COptionsPropertyPageClickToDial page(&host);
        page.m_strHuntGroup = text;
        page.m_nDoubleClickAction = 1;
        CTreePropSheet sheet("Halvendrix Console Preferences");
        sheet.AddPage(&page);
        sheet.Create();
        EXPECT_EQ(page.GetHuntGroupCombo()->currentText().toStdString(), shown) << text;
        EXPECT_TRUE(Control<QRadioButton>(&page, 1461)->isChecked());
        if (std::string(text) == "82")
        {
            SaveScreenshot(&sheet, "sheet-preferences-click-dial");
            page.GetHuntGroupCombo()->setCurrentIndex(0);
            // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(),
            // so the test sends it by hand to make the page store the choice.
            emit page.GetHuntGroupCombo()->activated(0);
            // "None" is stored as an empty text, not as the word or as "10".
            EXPECT_EQ(page.m_strHuntGroup, "");
            page.GetHuntGroupCombo()->setCurrentIndex(3);
            emit page.GetHuntGroupCombo()->activated(3);
            EXPECT_EQ(page.m_strHuntGroup, "9");
        }
        sheet.DestroyWindow();
    }
}

TEST(ClickDialPage, PhoneBookButtonsRoundTrip)
{
    UserDatabase db;
    TempFolder folder;
    MessageBoxRecorder boxes;
    CFakeConsoleHost host;
    host.userData = db.Shared();
    // The two names hold what a CSV file can easily spoil: a comma, double quotes and letters
    // outside ASCII.
    db->addAddressBookEntry(AddressBookEntry("Berg, Jonas", "5550101"));
    db->addAddressBookEntry(AddressBookEntry("Åsa \"Boss\" Öberg", "5550102"));
    COptionsPropertyPageClickToDial page(&host);
    CTreePropSheet sheet("Halvendrix Console Preferences");
    sheet.AddPage(&page);
    sheet.Create();
    // The kind of dialog is ignored and the same path returned each time, so the import reads the
    // very file the export wrote.
    DialogKit::SetFileChooser([&](DialogKit::FileKind, const QString&)
                              { return QString::fromStdString(folder / "book.csv"); });
    Control<QPushButton>(&page, 1459)->click();
    EXPECT_TRUE(boxes.Boxes().empty());
    // The book is emptied first. Otherwise the entries found at the end could be the old ones and
    // would prove nothing about the import.
    for (const auto& e : db->getAllAddressBookEntries(true))
        db->deleteAddressBookEntryByID(e.getRowId());
    Control<QPushButton>(&page, 1458)->click();
    DialogKit::SetFileChooser(nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"2 entries were imported."});
    auto entries = db->getAllAddressBookEntries(true);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].getName(), "Berg, Jonas");
    EXPECT_EQ(entries[1].getName(), "Åsa \"Boss\" Öberg");
    sheet.DestroyWindow();
}

TEST(ViewPage, ItemsChecksAndTheCopyOfThePreferences)
{
    // LineText() is static and needs no page; the lambda is called on the spot just to build a
    // line with one field set.
    EXPECT_EQ(COptionsPropertyPage_View::LineText(
                  []
                  {
                      CLineData l;
                      l.m_lineNumber = 13;
                      return l;
                  }()),
              "Line 3");
    CFakeViewHost host;
    COptionsPropertyPage_View page(&host);
    CTreePropSheet sheet("Halvendrix Console Preferences");
    sheet.AddPage(&page);
    sheet.Create();
    // Creating the page asks the host once to bring its preferences up to date.
    EXPECT_EQ(host.verifies, 1);
    EXPECT_EQ(Items(page.GetLinesList()),
              (std::vector<std::string>{"Line 3+", "Line 4 (555-0100)-", "VoIP 1-", "PRI 2-"}));
    std::vector<std::string> extensions = Items(page.GetExtensionsList());
    // Sorted by dial number; a party of no known kind shows as an empty item.
    EXPECT_EQ(extensions,
              (std::vector<std::string>{"-", "Anna Lindqvist (Ext 201)+", "Reception (Ext 202)-",
                                        "Branch Office (Remote Ext 301)-", "Sales (Ext Ring Group 401)-",
                                        "Support (Ext Ring Group 402)-"}));
    SaveScreenshot(&sheet, "sheet-preferences-view");

    page.GetLinesList()->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(page.m_bViewChanged);
    EXPECT_TRUE(page.GetWorkingPreferences().at(14));
    // The party of no known kind is listed but gets no entry in the page's copy, so it cannot
    // reach the stored preferences.
    EXPECT_EQ(page.GetWorkingPreferences().count(99), 0u);
    // Nothing reaches the main window before OK.
    EXPECT_FALSE(host.map.at(14));
    page.SelectAll(false);
    EXPECT_FALSE(sheet.OnSheetButton(IDOK));
    EXPECT_EQ(host.saves, 1);
    // The first five parties were switched on by SelectAll(false), 13 was on from the start, and
    // 14 was checked by hand.
    for (int party : {11001, 11002, 21001, 30000, 30001, 13, 14})
        EXPECT_TRUE(host.map.at(party)) << party;
    EXPECT_FALSE(host.map.at(51));
}

TEST(ViewPage, CancelLeavesThePreferencesAlone)
{
    CFakeViewHost host;
    const auto before = host.map;
    COptionsPropertyPage_View page(&host);
    CTreePropSheet sheet("Halvendrix Console Preferences");
    sheet.AddPage(&page);
    sheet.Create();
    // Both edits would alter the map if they got through: clearing the lines would turn 13 off,
    // and item 2, "Reception", would turn 11002 on.
    page.DeselectAll(true);
    page.GetExtensionsList()->item(2)->setCheckState(Qt::Checked);
    // The button handler returns false for Cancel just as it does for OK, so the result does not
    // tell the two apart; the unchanged map and the save count do.
    EXPECT_FALSE(sheet.OnSheetButton(IDCANCEL));
    EXPECT_EQ(host.map, before);
    EXPECT_EQ(host.saves, 0);
}
