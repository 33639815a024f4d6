// The initial load: records, rows, index maps, line texts and images, what the console tells the
// server at the end, and the lookups of the extension and line model.
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "UserDataAccessManager.h"

using namespace ConsoleProtocol;

namespace
{
class ModelLoad : public ConsoleFixture
{
};

} // namespace

TEST_F(ModelLoad, StatusMessagesWaitForTheLoad)
{
    LogIn();
    // Before InitialLoadFinished the link holds status messages back; the window ignores the rest.
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}}}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}}}));
    EXPECT_FALSE(m_model->IsInitialLoadFinished());
    EXPECT_TRUE(m_model->GetSiteModel().GetExtensionMap().empty());
    LoadSite();
    EXPECT_TRUE(m_model->IsInitialLoadFinished());
    EXPECT_EQ(m_model->GetSiteModel().GetSiteDirectory().ExtensionStatus(11002), ExtensionOnHook);
}

TEST_F(ModelLoad, TheLinkFillsTheModelsDirectoryWhichTheRowsAndNamesComeFrom)
{
    LogIn("201");
    // The loads reach the model's directory as they arrive, and so does a status change that comes
    // before the end of the load.
    Feed(MessageOf(ReceptionOnly()));
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionRinging}}}));
    const CSiteDirectory& directory = m_model->GetSiteModel().GetSiteDirectory();
    ASSERT_NE(directory.FindExtension(11001), nullptr);
    EXPECT_EQ(directory.FindExtension(11001)->nStatus, ExtensionRinging);
    EXPECT_EQ(directory.GetMyExtensionURL(), 11001);
    EXPECT_TRUE(m_model->GetSiteModel().GetExtensionMap().empty());

    Feed(MessageOf(ConsoleProtocol::SInitialLoadFinished()));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMapData(0, 11001).m_status, ExtensionRinging);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionName(11001), "Reception");
    EXPECT_EQ(m_model->GetMyExtension(), 11001);
    // Later changes reach the directory and the rows alike.
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionOnHook}}}));
    EXPECT_EQ(directory.FindExtension(11001)->nStatus, ExtensionOnHook);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMapData(0, 11001).m_status, ExtensionOnHook);
}

TEST_F(ModelLoad, RecordsRowsAndOwnExtension)
{
    LogIn("201");
    LoadSite();
    EXPECT_EQ(m_model->GetMyExtension(), 11001);
    EXPECT_EQ(m_model->GetMyDialNumber(), 201);
    EXPECT_EQ(m_view.m_trayTip, "Halvendrix Console (201)");

    // Combined list: local extensions, then remote extensions, then ring groups; 205 (status
    // Unknown) is in no list and has no record.
    const CRowList& all = m_model->GetSiteModel().GetExtensionListOfTab(0);
    ASSERT_EQ(all.GetItemCount(), 6);
    const int order[] = {11001, 11002, 11003, 11004, 21001, 30000};
    for (int row = 0; row < 6; ++row)
    {
        EXPECT_EQ(all.GetParty(row), order[row]);
        int url = 0;
        EXPECT_TRUE(m_model->GetSiteModel().FindExtForIndex(0, row, url));
        EXPECT_EQ(url, order[row]);
    }
    EXPECT_EQ(all.GetText(1), "Sales");
    EXPECT_EQ(all.GetImage(1), ICON_GROUP_ON_HOOK + 11002);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionData(0, 4).m_nDialNumber, 301);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().count(11005), 0u);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(1).GetItemCount(), 4);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(2).GetItemCount(), 1);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(3).GetItemCount(), 1);

    int index = -1;
    EXPECT_TRUE(m_model->GetSiteModel().FindExtIndexFor(3, 30000, index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMapData(0, 30000).m_url, 30000);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMapData(4, 30000).m_url, 0);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionData(0, 99).m_url, 0);
}

TEST_F(ModelLoad, LineTextsAndImages)
{
    StoredSettings().setLinesAsPhones(true);
    m_model->OnInitDialog(); // reads the settings
    m_view.m_loginScript.push_back(LoginAnswer{IDOK, {"201", "pw", "127.0.0.1", 6062}});
    Pump();
    Feed(MessageOf(ReceptionOnly()));
    ConsoleProtocol::SInitialLineLoad lineLoad;
    lineLoad.entries = {{11, "5550100", LineOnHook, 0, 0},
                        {12, "", LineRinging, 0, 0},
                        {13, "Main office line", LineHolding, 0, 0},
                        {51, "", LineConnected, 0, 1},
                        {901, "", LineNotRegistered, 0, 2}};
    Feed(MessageOf(lineLoad));
    Feed(Msg(InitialLoadFinished));
    const CRowList& lines = m_model->GetSiteModel().GetLinesList();
    ASSERT_EQ(lines.GetItemCount(), 5);
    EXPECT_EQ(lines.GetText(0), "5550100");
    EXPECT_EQ(lines.GetText(1), "Line 2");
    EXPECT_EQ(lines.GetText(2), "Main offic...");
    EXPECT_EQ(lines.GetText(3), "VoIP 1");
    EXPECT_EQ(lines.GetText(4), "PRI 1");
    EXPECT_EQ(lines.GetImage(0), LINE_IMAGE_IDLE);
    EXPECT_EQ(lines.GetImage(1), LINE_IMAGE_IDLE);
    EXPECT_EQ(lines.GetImage(3), LINE_IMAGE_BUSY);
    EXPECT_EQ(lines.GetImage(4), LINE_IMAGE_NOT_REGISTERED);
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInLineRingingQueue(12));
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInLineHoldQueue(13));
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(13).m_linePhoneNumber, "Main office line");
    int line = 0;
    EXPECT_TRUE(m_model->GetSiteModel().FindLineForIndex(2, line));
    EXPECT_EQ(line, 13);
    EXPECT_EQ(m_model->GetSiteModel().GetLineType(51), 1);
    EXPECT_EQ(m_model->GetSiteModel().GetLineType(55), -1);
}

TEST_F(ModelLoad, TheEndOfTheLoadTellsTheServerAndOpensTheUserDatabase)
{
    StoredSettings().setAvailablaForChat(true);
    LogIn("201");
    ClearSent();
    LoadSite();
    std::vector<CQWDMessage> sent = SentAll();
    ASSERT_GE(sent.size(), 2u);
    ConsoleProtocol::SOnlineStatusNotification online;
    online.url = "11001";
    online.online = 1;
    EXPECT_TRUE(IsRecord(sent[0], online));
    ConsoleProtocol::SOnlineStatusRequest request;
    request.dialNumber = 201;
    request.url = 11001;
    EXPECT_TRUE(IsRecord(sent[1], request));
    ASSERT_NE(UserData(), nullptr);
    EXPECT_TRUE(UserData()->HasDatabase());
}

TEST_F(ModelLoad, ASecondFirstLoadWhileRowsExistChangesNothingAndAReloadRebuilds)
{
    LogIn();
    LoadSite();
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
    ASSERT_EQ(m_model->GetSiteModel().GetSiteDirectory().ExtensionStatus(11002), ExtensionConnected);
    ClearSent();
    EXPECT_EQ(m_model->LoadInitialDataFromComlink(0, 0), 0);
    EXPECT_TRUE(SentAll().empty());
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 6);

    // A reload takes the link's tables again (the link followed the status change).
    EXPECT_EQ(m_model->LoadInitialDataFromComlink(1, 0), 0);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 6);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMapData(0, 11002).m_status, ExtensionConnected);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetImage(1), ICON_GROUP_BUSY + 11002);
}

TEST_F(ModelLoad, HiddenPartiesHaveRecordsButNoRows)
{
    StoredSettings().setViewPreferences(";11001,T;11002,F;11003,T;11004,T;11,T;12,F;");
    LogIn();
    LoadSite();
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(1).GetItemCount(), 3);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().count(11002), 1u);
    int index = -1;
    EXPECT_FALSE(m_model->GetSiteModel().FindExtIndexFor(0, 11002, index));
    EXPECT_FALSE(m_model->GetSiteModel().FindLineIndexFor(12, index));
    // The parties the stored text did not name are shown from now on.
    EXPECT_TRUE(m_model->IsViewEnabled(51));
    EXPECT_TRUE(m_model->IsViewEnabled(21001));
    EXPECT_FALSE(m_model->IsViewEnabled(11002));
    EXPECT_NE(StoredSettings().getViewPreferences().find(";21001,T;"), std::string::npos);
}

TEST_F(ModelLoad, LookupsOfRowsAndRecords)
{
    LogIn();
    LoadSite();
    // A row read back is trusted only when it shows the party the index map names: the rows forget
    // the local extensions when the link goes, and a record that comes again is not shown in them.
    CSiteModel& site = m_model->GetSiteModel();
    int row = -1;
    ASSERT_TRUE(site.FindExtIndexFor(0, 11002, row));
    const CExtensionData sales = site.GetExtensionData(0, row);
    ASSERT_EQ(sales.m_url, 11002);
    site.ReleaseExtensionData();
    site.SetExtensionRecord(sales);
    EXPECT_EQ(site.GetExtensionMapData(0, 11002).m_url, 11002);
    EXPECT_EQ(site.GetExtensionData(0, row).m_url, 0);

    EXPECT_EQ(m_model->GetSiteModel().GetExtensionName(11003), "Support");
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionName(30000), "");
    CString name;
    EXPECT_TRUE(m_model->GetSiteModel().GetLineName(11, name));
    EXPECT_EQ(name, "5550100");
    EXPECT_FALSE(m_model->GetSiteModel().GetLineName(18, name));
}
