// The call actions of more than one step: the transfer dialog and its results (blind, held,
// parked, screened, cancel), the screened transfer's Cancel and confirm question, paging with the
// after-page window, and the park notification's page.
#include "CallTestSupport.h"
#include "DialogMessages.h"
#include "MessageString.h"

#include <functional>
#include <string>

namespace
{
using namespace calltest;
using namespace ConsoleProtocol;

class CallFlows : public CallButtons
{
protected:
    // The transfer dialog the logic asked for last.
    std::shared_ptr<CFakeWindowThread> TransferThread()
    {
        auto threads = m_view.Threads("transfer");
        return threads.empty() ? nullptr : threads.back();
    }
    std::shared_ptr<CFakeWindowThread> AfterPage()
    {
        auto threads = m_view.Threads("after-page");
        return threads.empty() ? nullptr : threads.back();
    }
    // A transfer result as the dialog posts it: the target as a registered string.
    LRESULT Result(UINT message, const char* target, LPARAM party = 0)
    {
        // A cancel carries no string.
        auto* text = message == WM_APP_TRANSFER_CANCEL ? nullptr : new CMessageString(CString(target));
        return m_core->GetMyCalls().WindowProc(message, reinterpret_cast<WPARAM>(text), party);
    }
    // Forgets what was sent and waited for so far.
    void Clear()
    {
        ClearSent();
        m_pauses.clear();
        m_pauseAt.clear();
    }
    void Conferenced()
    {
        m_core->OnMessage(MessageOf(SConferencedCallsInfoResponse{.first = 11002, .second = 11003}));
    }
    void ExpectNothingSent() { EXPECT_TRUE(Events().empty()) << Events()[0]; }
};

TEST_F(CallFlows, TransferOpensTheDialogForTheSelectedOrFirstCall)
{
    // No call: nothing.
    m_core->GetMyCalls().OnButtonTransfer();
    EXPECT_TRUE(m_view.m_transferDialogs.empty());

    // A connected line and a held extension; the first row is taken when nothing is selected.
    m_core->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
    CallInfo(RelationshipConnected, 11, CallTypeInbound, "ACME Corp", "6135551234");
    m_core->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionHolding}}}));
    CallInfo(RelationshipHolding, 11003, CallTypeIntercom);
    m_core->GetMyCalls().GetMyCallsList().SetSelectedRow(-1);
    m_core->GetMyCalls().OnButtonTransfer();
    ASSERT_EQ(m_view.m_transferDialogs.size(), 1u);
    EXPECT_EQ(m_view.m_transferDialogs[0].party, 11);
    EXPECT_EQ(m_view.m_transferDialogs[0].partyStatus, LineConnected);
    EXPECT_EQ(m_view.m_transferDialogs[0].huntGroups, 1u);
    EXPECT_TRUE(m_view.m_transferDialogs[0].screenedAllowed);
    EXPECT_TRUE(m_core->GetMyCalls().IsTransferDialogShown());

    // A second press while the dialog is up changes nothing.
    m_core->GetMyCalls().OnButtonTransfer();
    EXPECT_EQ(m_view.m_transferDialogs.size(), 1u);

    // The held call, selected: blind only; the party's status is its extension's.
    EXPECT_EQ(Result(WM_APP_TRANSFER_CANCEL, ""), 1);
    EXPECT_FALSE(m_core->GetMyCalls().IsTransferDialogShown());
    m_core->GetMyCalls().GetMyCallsList().SetSelectedRow(CallsRowOf(*m_core, 11003));
    m_core->GetMyCalls().OnButtonTransfer();
    ASSERT_EQ(m_view.m_transferDialogs.size(), 2u);
    EXPECT_EQ(m_view.m_transferDialogs[1].party, 11003);
    EXPECT_EQ(m_view.m_transferDialogs[1].partyStatus, ExtensionHolding);
    EXPECT_FALSE(m_view.m_transferDialogs[1].screenedAllowed);
    ExpectNothingSent();

    // In a 3-way conference: a refusal, and no dialog.
    EXPECT_EQ(Result(WM_APP_TRANSFER_CANCEL, ""), 1);
    Conferenced();
    m_core->GetMyCalls().OnButtonTransfer();
    ExpectBox(IDS_NO_TRANSFER_IN_CONFERENCE);
    EXPECT_EQ(m_view.m_transferDialogs.size(), 2u);
}

struct ResultCase
{
    const char* name;
    UINT message;
    const char* target;
    LPARAM party;
    std::vector<std::string> events; // what is sent
    UINT refusal;                    // 0: no box
};

TEST_F(CallFlows, EachTransferResultSendsItsCommandAndClosesTheDialog)
{
    // A held extension and a call parked at 503 of the other line; neither row is selected.
    m_core->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionHolding}}}));
    CallInfo(RelationshipHolding, 11003, CallTypeIntercom);
    CallInfo(RelationshipParked, 12, CallTypeInbound, "Bob", "6135550000");
    m_core->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 503}));
    ASSERT_EQ(CallsCell(*m_core, CallsRowOf(*m_core, 12), 4), "Parked at 503");

    const std::vector<ResultCase> cases = {
        {"blind to a typed number",
         WM_APP_TRANSFER_BLIND,
         "202",
         0,
         {Event(SCommandBlindTransfer{.extension = 11001, .target = "202"})},
         0},
        {"blind outside through a hunt group",
         WM_APP_TRANSFER_BLIND,
         "816135550000",
         0,
         {Event(SCommandBlindTransfer{.extension = 11001, .target = "816135550000"})},
         0},
        // The dialog's number is the extension's dial number; the command names the extension.
        {"held to an extension",
         WM_APP_TRANSFER_HELD,
         "202",
         11003,
         {Event(SCommandForward{.first = 11003, .second = 11002})},
         0},
        {"held to a ring group",
         WM_APP_TRANSFER_HELD,
         "401",
         11003,
         {Event(SCommandForward{.first = 11003, .second = 30000})},
         0},
        {"held to a feature code", WM_APP_TRANSFER_HELD, "*301", 11003, {}, IDS_TARGET_NOT_AVAILABLE},
        {"parked, its row not selected",
         WM_APP_TRANSFER_PARKED,
         "204",
         12,
         {Event(SCommandTransferParked{.first = 11004, .second = 503})},
         0},
        {"parked to no extension", WM_APP_TRANSFER_PARKED, "299", 12, {}, IDS_TARGET_NOT_AVAILABLE},
        {"parked call gone", WM_APP_TRANSFER_PARKED, "204", 11006, {}, 0},
        {"cancel", WM_APP_TRANSFER_CANCEL, "", 0, {}, 0},
    };
    for (const ResultCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_core->GetMyCalls().OnButtonTransfer();
        ASSERT_TRUE(m_core->GetMyCalls().IsTransferDialogShown());
        Clear();
        m_view.m_boxes.clear();
        EXPECT_EQ(Result(test.message, test.target, test.party), 1);
        std::vector<std::string> sent;
        for (const CQWDMessage& message : SentAll())
            sent.push_back(SentEvent(message));
        EXPECT_EQ(sent, test.events);
        if (test.refusal)
            ExpectBox(test.refusal);
        else
            EXPECT_TRUE(m_view.m_boxes.empty());
        EXPECT_FALSE(m_core->GetMyCalls().IsTransferDialogShown());
        EXPECT_EQ(TransferThread()->m_nStops, 1);
        EXPECT_EQ(CMessageStringManager::Count(), 0u);
    }
}

TEST_F(CallFlows, AResultWithoutTheDialogOrWithAFreedStringSendsNothing)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
    Clear();
    // No dialog is up: the result is ignored and its string left to the registry.
    auto* text = new CMessageString(CString("203"));
    m_core->GetMyCalls().WindowProc(WM_APP_TRANSFER_BLIND, reinterpret_cast<WPARAM>(text), 0);
    EXPECT_TRUE(CMessageStringManager::IsValid(text));
    CMessageStringManager::DeleteAll();
    // The string was freed before its message arrived: nothing is sent, the dialog still closes.
    m_core->GetMyCalls().OnButtonTransfer();
    auto* freed = new CMessageString(CString("203"));
    delete freed;
    m_core->GetMyCalls().WindowProc(WM_APP_TRANSFER_BLIND, reinterpret_cast<WPARAM>(freed), 0);
    ExpectNothingSent();
    EXPECT_FALSE(m_core->GetMyCalls().IsTransferDialogShown());
}

TEST_F(CallFlows, TheDialogClosesWhenItsCallChangesAndOnTheWayOut)
{
    m_core->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
    m_core->GetMyCalls().OnButtonTransfer();
    // Another party's change, or the same status again, leaves it up.
    m_core->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionRinging}}}));
    m_core->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
    EXPECT_TRUE(m_core->GetMyCalls().IsTransferDialogShown());
    // The call's party goes on hook: the dialog goes.
    m_core->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionOnHook}}}));
    EXPECT_FALSE(m_core->GetMyCalls().IsTransferDialogShown());

    CallInfo(RelationshipConnected, 11003, CallTypeIntercom);
    m_core->GetMyCalls().OnButtonTransfer();
    ASSERT_TRUE(m_core->GetMyCalls().IsTransferDialogShown());
    m_core->GetSession().StopDialogThreads();
    EXPECT_FALSE(m_core->GetMyCalls().IsTransferDialogShown());
}

TEST_F(CallFlows, AScreenedTransferHoldsTheCallerDialsAndAsksWhenTheTargetAnswers)
{
    OwnStatus(ExtensionConnected);
    m_core->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
    CallInfo(RelationshipConnected, 11, CallTypeInbound, "ACME Corp", "6135551234");
    m_core->GetMyCalls().OnButtonTransfer();
    Clear();
    Result(WM_APP_TRANSFER_SCREENED, "203");
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001}), Pause(1000),
                                                  Event(SCommandDial{.extension = 11001, .number = "203"})}));
    EXPECT_TRUE(m_core->GetMyCalls().IsScreenedTransfer());
    EXPECT_FALSE(m_core->GetMyCalls().IsTransferDialogShown());

    // The PBX holds the caller in the operator's queue; the operator dials, the consulted party
    // answers:
    // the question comes up with Transfer enabled.
    m_core->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H*"}));
    OwnStatus(ExtensionOffHook);
    EXPECT_TRUE(m_view.Threads("transfer-confirm").empty());
    OwnStatus(ExtensionConnected);
    ASSERT_EQ(m_view.Threads("transfer-confirm").size(), 1u);
    EXPECT_TRUE(m_view.Threads("transfer-confirm")[0]->m_bInitiator); // Transfer enabled
    EXPECT_FALSE(m_core->GetMyCalls().IsScreenedTransfer());

    // Its buttons flash 4 (complete) or 5 (back to the caller) through the window's queue.
    Clear();
    CMyCalls::PostSendFlash(4);
    Pump();
    EXPECT_EQ(SentEvent(SentAll().at(0)), Event(SCommandFlash{.extension = 11001, .digit = 4}));
}

TEST_F(CallFlows, AScreenedTransferOfAHeldCallDialsWithoutAFlashAndVoicemailDisablesTransfer)
{
    OwnStatus(ExtensionOffHook);
    m_core->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionHolding}}}));
    CallInfo(RelationshipHolding, 11003, CallTypeIntercom);
    m_core->GetMyCalls().OnButtonTransfer();
    Clear();
    Result(WM_APP_TRANSFER_SCREENED, "202");
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandDial{.extension = 11001, .number = "202"})}));
    m_core->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11003H*"}));
    OwnStatus(ExtensionVoiceMail);
    ASSERT_EQ(m_view.Threads("transfer-confirm").size(), 1u);
    EXPECT_TRUE(m_view.Threads("transfer-confirm")[0]->m_bInitiator);

    // With no caller left in the own hold queue, no question.
    Result(WM_APP_TRANSFER_CANCEL, "");
    m_core->GetMyCalls().OnButtonTransfer();
    Result(WM_APP_TRANSFER_SCREENED, "202");
    m_core->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;*"}));
    OwnStatus(ExtensionOnHook);
    EXPECT_EQ(m_view.Threads("transfer-confirm").size(), 1u);
    EXPECT_FALSE(m_core->GetMyCalls().IsScreenedTransfer());
}

TEST_F(CallFlows, CancelGoesBackToTheHeldCaller)
{
    // An empty list: only the conference state is reset.
    m_core->GetMyCalls().OnButtonCancel();
    ExpectNothingSent();

    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    m_core->GetMyCalls().OnButtonTransfer();
    Result(WM_APP_TRANSFER_SCREENED, "203");
    ASSERT_TRUE(m_core->GetMyCalls().IsScreenedTransfer());
    Clear();
    m_core->GetMyCalls().OnButtonCancel();
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001, .digit = 5})}));
    EXPECT_FALSE(m_core->GetMyCalls().IsScreenedTransfer());

    Conferenced();
    Clear();
    m_core->GetMyCalls().OnButtonCancel();
    ExpectBox(IDS_NOT_VALID_IN_CONFERENCE);
    ExpectNothingSent();
}

struct PageCase
{
    const char* name;
    int ownStatus;
    int kind;
    const char* dialString;
    std::vector<std::string> events;
    int pagedParty;
    bool bShownAtOnce;
};

TEST_F(CallFlows, PagingDialsTheDialogsStringAndPreparesTheAfterPageWindow)
{
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    const std::vector<PageCase> cases = {
        {"intercom from on hook",
         ExtensionOnHook,
         1,
         "*84202",
         {Event(SCommandDial{.extension = 11001, .number = "*84202"}), Pause(1000)},
         11002,
         false},
        {"ring group while connected",
         ExtensionConnected,
         0,
         "*85401",
         {Event(SCommandFlash{.extension = 11001}), Pause(1000),
          Event(SCommandDial{.extension = 11001, .number = "*85401"}), Pause(1000)},
         0,
         true},
        {"overhead off hook",
         ExtensionOffHook,
         2,
         "*0",
         {Event(SCommandDial{.extension = 11001, .number = "*0"}), Pause(1000)},
         0,
         false},
        {"intercom to no extension",
         ExtensionOnHook,
         1,
         "*84299",
         {Event(SCommandDial{.extension = 11001, .number = "*84299"}), Pause(1000)},
         0,
         false},
    };
    for (const PageCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        OwnStatus(test.ownStatus);
        m_view.m_pageResult = IDOK;
        m_view.m_nPageKind = test.kind;
        m_view.m_strPageDialString = test.dialString;
        const size_t shown = m_view.Threads("after-page").size();
        Clear();
        m_core->GetMyCalls().OnButtonPage();
        EXPECT_EQ(Events(), test.events);
        EXPECT_EQ(m_core->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), test.pagedParty);
        EXPECT_EQ(m_view.Threads("after-page").size(), shown + (test.bShownAtOnce ? 1 : 0));
        m_core->GetMyCalls().GetAfterPageNotifier().HideDialog();
    }
}

TEST_F(CallFlows, PagingRefusesABusyExtensionAndCancelSendsNothing)
{
    for (int status : {ExtensionRinging, ExtensionHolding, ExtensionVoiceMail})
    {
        OwnStatus(status);
        m_view.m_boxes.clear();
        Clear();
        m_core->GetMyCalls().OnButtonPage();
        ExpectBox(IDS_PAGE_STATE);
        ExpectNothingSent();
    }
    OwnStatus(ExtensionConnected);
    m_view.m_boxes.clear();
    m_core->GetMyCalls().OnButtonPage(); // the dialog is cancelled
    EXPECT_EQ(m_view.m_nPageDialogs, 1);
    ExpectNothingSent();
    Conferenced();
    m_core->GetMyCalls().OnButtonPage();
    ExpectBox(IDS_NOT_VALID_IN_CONFERENCE);
}

TEST_F(CallFlows, AnAnsweredIntercomPageShowsTheAfterPageWindowUntilTheCallEnds)
{
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    m_view.m_pageResult = IDOK;
    m_view.m_nPageKind = 1;
    m_view.m_strPageDialString = "*84202";
    m_core->GetMyCalls().OnButtonPage();
    ASSERT_EQ(m_core->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 11002);

    // Ringing, or connected with someone else, shows nothing; connected with the paged party does.
    m_core->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipRinging,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    m_core->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11003,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    EXPECT_TRUE(m_view.Threads("after-page").empty());
    m_core->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    ASSERT_EQ(m_view.Threads("after-page").size(), 1u);
    auto window = AfterPage();
    EXPECT_TRUE(window->m_bInitiator); // Return is offered: a call waits in the list
    EXPECT_EQ(window->m_posted, (std::vector<std::pair<UINT, WPARAM>>{{WM_APP_DO_HANGUP, 0}, {WM_APP_DO_FLASH5, 0}}));
    // A second report while it is up shows no second window.
    m_core->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    EXPECT_EQ(m_view.Threads("after-page").size(), 1u);

    // "Return": back to the held call, and the paged party is forgotten.
    Clear();
    m_core->GetMyCalls().WindowProc(WM_APP_DO_FLASH5, 0, 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001, .digit = 5})}));
    EXPECT_EQ(m_core->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 0);

    // Shown again for the next page, it goes when the own extension hangs up.
    m_core->GetMyCalls().OnButtonPage();
    window->m_bEnded = true; // the operator closed the first one
    m_core->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    ASSERT_EQ(m_view.Threads("after-page").size(), 2u);
    OwnStatus(ExtensionOnHook);
    EXPECT_EQ(AfterPage()->m_nStops, 1);
    EXPECT_EQ(m_core->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 0);
}

TEST_F(CallFlows, TheParkNotificationsPageOffersNoReturn)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    OwnStatus(ExtensionOnHook);
    // Closed: nothing more.
    m_core->OnMessage(MessageOf(SWaitingForParkNotification{.flag = 503}));
    EXPECT_EQ(m_view.m_parkSlots, (std::vector<int>{503}));
    EXPECT_EQ(m_view.m_nPageDialogs, 0);
    // "Page": the page dialog, and a ring-group page's window without Return.
    m_view.m_parkNotificationResult = IDOK;
    m_view.m_pageResult = IDOK;
    m_view.m_nPageKind = 1;
    m_view.m_strPageDialString = "*85401";
    Clear();
    m_core->OnMessage(MessageOf(SWaitingForParkNotification{.flag = 504}));
    EXPECT_EQ(m_view.m_nPageDialogs, 1);
    EXPECT_EQ(SentEvent(SentAll().at(0)), Event(SCommandDial{.extension = 11001, .number = "*85401"}));
    ASSERT_NE(AfterPage(), nullptr);
    EXPECT_FALSE(AfterPage()->m_bInitiator);
}

TEST_F(CallFlows, HangUpFromTheAfterPageWindowForgetsThePagedParty)
{
    m_view.m_pageResult = IDOK;
    m_view.m_nPageKind = 1;
    m_view.m_strPageDialString = "*84203";
    m_core->GetMyCalls().OnButtonPage();
    Clear();
    m_core->GetMyCalls().WindowProc(WM_APP_DO_HANGUP, 0, 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandHangup{.extension = 11001})}));
    EXPECT_EQ(m_core->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 0);
}
} // namespace

namespace
{
using namespace calltest;
using namespace ConsoleProtocol;

TEST_F(CallButtons, AParkedCallTakenElsewhereLeavesTheOperatorsList)
{
    CallInfo(RelationshipParked, 12, CallTypeInbound, "Bob", "6135550000");
    m_core->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 503}));
    ASSERT_EQ(CallsCell(*m_core, CallsRowOf(*m_core, 12), 4), "Parked at 503");
    // Another slot changing leaves the row alone; the slot emptied (taken by another party) ends it.
    m_core->OnMessage(MessageOf(SParkQueueStatusInfo{.slot = 504}));
    EXPECT_GE(CallsRowOf(*m_core, 12), 0);
    m_core->OnMessage(MessageOf(SParkQueueStatusInfo{.slot = 503}));
    EXPECT_LT(CallsRowOf(*m_core, 12), 0);

    // A parked call the operator took back shows as connected and stays when its slot empties.
    CallInfo(RelationshipParked, 11, CallTypeInbound);
    m_core->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11, .slot = 500}));
    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    m_core->OnMessage(MessageOf(SParkQueueStatusInfo{.slot = 500}));
    EXPECT_EQ(CallsCell(*m_core, CallsRowOf(*m_core, 11), 4), "Connected");
}
} // namespace
