// The call button, menu and drop rules fed from the main window's model as the server's messages
// leave it.
#include "CallUiSnapshot.h"
#include "ConsoleTestSupport.h"

using namespace ConsoleProtocol;

namespace
{
class CallUiSnapshot : public ConsoleFixture
{
protected:
    // Runs before each test: the own extension 11001 is logged in and the site loaded, so both
    // tests start from the same model.
    void SetUp() override
    {
        LogIn("201"); // extension 11001
        LoadSite();
        ClearSent();
    }
    void OwnStatus(int status)
    {
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, status}}}));
    }
    // The own extension fills both party fields, and the caller's number goes in as the other
    // party. That number is what Select later finds the row by.
    void CallInfo(int status, int connectedTo)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                    .party = 11001,
                                                    .otherParty = connectedTo,
                                                    .callType = CallTypeInbound,
                                                    .partyAgain = 11001}));
    }
    // Goes from party to row number through the model, so the tests don't depend on the order in
    // which calls were listed.
    void Select(int party) { m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(CallsRowOf(*m_model, party)); }
    // Gathers the inputs anew at each call, so two results differ only by what the model was told
    // in between. The flags are the same for every case here.
    ButtonStates Buttons(int status = -1)
    {
        return ComputeCallButtonStates(GatherCallButtonInputs(m_model->GetMyCalls(), status, false, true, true));
    }
};
} // namespace

TEST_F(CallUiSnapshot, ButtonsFollowTheSelectedRowOfTheModel)
{
    OwnStatus(ExtensionConnected);
    CallInfo(RelationshipConnected, 11);
    CallInfo(RelationshipHolding, 12);

    // Row -1 clears the selection, although two calls are listed.
    m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(-1);
    ButtonStates out = Buttons();
    EXPECT_FALSE(out.bHold);
    EXPECT_FALSE(out.bParkFlag); // nothing selected: the Unpark face
    // The page state is optional: an empty value would fail here just as false would.
    EXPECT_EQ(std::optional<bool>(true), out.page);

    Select(11);
    out = Buttons();
    EXPECT_TRUE(out.bVoicemail && out.bHold && out.bTransfer && out.bHangUp);
    EXPECT_TRUE(out.bParkFlag);

    // The held call, while the own extension waits in another extension's hold queue.
    Select(12);
    EXPECT_TRUE(Buttons().bHold);
    // Row 12 stays selected and only this message comes between the two reads, so it alone turns
    // Hold from on to off.
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11002;11001H*"}));
    out = Buttons();
    EXPECT_FALSE(out.bHold);
    EXPECT_FALSE(out.bTransfer);

    const CallsMenuStates menu = ComputeCallsMenuStates(GatherCallsMenuInputs(m_model->GetMyCalls()));
    EXPECT_TRUE(menu.bChanged);
    // The menu keeps Hold on where the button has just lost it, so the two must not share one rule
    // for it.
    EXPECT_TRUE(menu.bHold);
    EXPECT_FALSE(menu.bTransfer) << "as the Transfer button";
    EXPECT_FALSE(menu.bPark);

    const CallsDblClkDecision dblclk = DecideCallsListDoubleClick(GatherCallsDblClkInputs(m_model->GetMyCalls()));
    EXPECT_EQ(CALLS_DBLCLK_PICKUP, dblclk.action);
    EXPECT_EQ(12, dblclk.party);
}

TEST_F(CallUiSnapshot, ExtensionMenuAndDropReadTheListInView)
{
    // The indexes looked up below belong to view 1, so that view has to be the current one when
    // they are used.
    m_model->GetSiteModel().SetCurrentView(1);
    int own = -1, sales = -1;
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(1, 11001, own));
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(1, 11002, sales));

    EXPECT_EQ(static_cast<UINT>(IDR_MENU_CHAT),
              ComputeExtensionMenuStates(GatherSelectedExtension(m_model->GetMyCalls(), own), true).menu);
    const ExtensionMenuStates menu =
        ComputeExtensionMenuStates(GatherSelectedExtension(m_model->GetMyCalls(), sales), false);
    EXPECT_EQ(static_cast<UINT>(IDR_MENU_EXTENSIONS), menu.menu);
    EXPECT_TRUE(menu.bCall);
    EXPECT_FALSE(menu.bRedirect);
    EXPECT_EQ(1, menu.defaultItem);
    // An index that matches neither extension gets the sort menu.
    EXPECT_EQ(static_cast<UINT>(IDR_MENU_SORT),
              ComputeExtensionMenuStates(GatherSelectedExtension(m_model->GetMyCalls(), 99), true).menu);

    // A connected call dropped on Sales, then on the own extension.
    OwnStatus(ExtensionConnected);
    CallInfo(RelationshipConnected, 11);
    Select(11);
    // A dropped call passes the target's index and -1 for the dragged extension. The pickup case
    // below does the reverse: target -1, the calls list flag set, and the extension's index last.
    DropDecision drop = DecideDropItem(GatherDropInputs(m_model->GetMyCalls(), sales, false, -1));
    EXPECT_EQ(DROP_BLIND_TRANSFER, drop.action);
    // The target is the extension's number as text, not its index in the list.
    EXPECT_EQ(CString("11002"), drop.target);
    drop = DecideDropItem(GatherDropInputs(m_model->GetMyCalls(), own, false, -1));
    EXPECT_EQ(DROP_REFUSE, drop.action);
    EXPECT_EQ(static_cast<UINT>(IDS_DROP_ON_OWN_EXTENSION), drop.messageId);

    // Ringing Sales dragged onto the calls list while the own extension is off hook: pickup.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}}}));
    OwnStatus(ExtensionOffHook);
    // This is a copy, taken after the ringing status has arrived so that writing it back keeps
    // that status. The change to it reaches the model only through SetExtensionRecord.
    CExtensionData record = m_model->GetSiteModel().GetExtensionData(1, sales);
    record.m_connectedTo = 15;
    m_model->GetSiteModel().SetExtensionRecord(record);
    drop = DecideDropItem(GatherDropInputs(m_model->GetMyCalls(), -1, true, sales));
    EXPECT_EQ(DROP_PICKUP, drop.action);
    // The call to pick up is the one the ringing extension is connected to, 15, not the extension
    // 11002 itself.
    EXPECT_EQ(15, drop.party);
}
