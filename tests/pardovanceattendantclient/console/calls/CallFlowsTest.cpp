// The call actions of more than one step: the transfer dialog and its results (blind, held,
// parked, screened, cancel), the screened transfer's Cancel and confirm question, paging with the
// after-page window, and the park notification's page.
#include "CallTestSupport.h"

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
    // The transfer dialog's choice as it hands it back, run once the console's thread gets to it.
    void Result(ETransferKind kind, const char* target)
    {
        TransferThread()->m_calls->TransferChosen(kind, target);
        Pump();
    }
    void Cancel()
    {
        TransferThread()->m_calls->TransferCancelled();
        Pump();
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
        m_model->OnMessage(MessageOf(SConferencedCallsInfoResponse{.first = 11002, .second = 11003}));
    }
    void ExpectNothingSent() { EXPECT_TRUE(Events().empty()) << Events()[0]; }
};

TEST_F(CallFlows, TransferOpensTheDialogForTheSelectedOrFirstCall)
{
    // No call: nothing.
    m_model->GetMyCalls().OnButtonTransfer();
    EXPECT_TRUE(m_view.m_transferDialogs.empty());

    // A connected line and a held extension; the first row is taken when nothing is selected.
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
    CallInfo(RelationshipConnected, 11, CallTypeInbound, "ACME Corp", "6135551234");
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionHolding}}}));
    CallInfo(RelationshipHolding, 11003, CallTypeIntercom);
    m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(-1);
    m_model->GetMyCalls().OnButtonTransfer();
    ASSERT_EQ(m_view.m_transferDialogs.size(), 1u);
    EXPECT_EQ(m_view.m_transferDialogs[0].party, 11);
    EXPECT_EQ(m_view.m_transferDialogs[0].partyStatus, LineConnected);
    EXPECT_EQ(m_view.m_transferDialogs[0].huntGroups, 1u);
    EXPECT_TRUE(m_view.m_transferDialogs[0].screenedAllowed);
    EXPECT_TRUE(m_model->GetMyCalls().IsTransferDialogShown());

    // A second press while the dialog is up changes nothing.
    m_model->GetMyCalls().OnButtonTransfer();
    EXPECT_EQ(m_view.m_transferDialogs.size(), 1u);

    // The held call, selected: blind only; the party's status is its extension's.
    Cancel();
    EXPECT_FALSE(m_model->GetMyCalls().IsTransferDialogShown());
    m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(CallsRowOf(*m_model, 11003));
    m_model->GetMyCalls().OnButtonTransfer();
    ASSERT_EQ(m_view.m_transferDialogs.size(), 2u);
    EXPECT_EQ(m_view.m_transferDialogs[1].party, 11003);
    EXPECT_EQ(m_view.m_transferDialogs[1].partyStatus, ExtensionHolding);
    EXPECT_FALSE(m_view.m_transferDialogs[1].screenedAllowed);
    ExpectNothingSent();

    // In a 3-way conference: a refusal, and no dialog.
    Cancel();
    Conferenced();
    m_model->GetMyCalls().OnButtonTransfer();
    ExpectBox(IDS_NO_TRANSFER_IN_CONFERENCE);
    EXPECT_EQ(m_view.m_transferDialogs.size(), 2u);
}

struct ResultCase
{
    const char* name;
    ETransferKind kind;
    const char* target;
    int party;                       // the call the dialog is opened for
    bool gone;                       // its row is gone when the result arrives
    std::vector<std::string> events; // what is sent
    UINT refusal;                    // 0: no box
};

TEST_F(CallFlows, EachTransferResultSendsItsCommandAndClosesTheDialog)
{
    // A held extension and a call parked at 503 of the other line; neither row is selected.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionHolding}}}));
    CallInfo(RelationshipHolding, 11003, CallTypeIntercom);
    CallInfo(RelationshipParked, 12, CallTypeInbound, "Bob", "6135550000");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 503}));
    ASSERT_EQ(CallsCell(*m_model, CallsRowOf(*m_model, 12), 4), "Parked at 503");

    const std::vector<ResultCase> cases = {
        {"blind to a typed number",
         ETransferKind::Blind,
         "202",
         11003,
         false,
         {Event(SCommandBlindTransfer{.extension = 11001, .target = "202"})},
         0},
        {"blind outside through a hunt group",
         ETransferKind::Blind,
         "816135550000",
         11003,
         false,
         {Event(SCommandBlindTransfer{.extension = 11001, .target = "816135550000"})},
         0},
        // The dialog's number is the extension's dial number; the command names the extension.
        {"held to an extension",
         ETransferKind::Held,
         "202",
         11003,
         false,
         {Event(SCommandForward{.first = 11003, .second = 11002})},
         0},
        {"held to a ring group",
         ETransferKind::Held,
         "401",
         11003,
         false,
         {Event(SCommandForward{.first = 11003, .second = 30000})},
         0},
        {"held to a feature code", ETransferKind::Held, "*301", 11003, false, {}, IDS_TARGET_NOT_AVAILABLE},
        {"parked, its row not selected",
         ETransferKind::Parked,
         "204",
         12,
         false,
         {Event(SCommandTransferParked{.first = 11004, .second = 503})},
         0},
        {"parked to no extension", ETransferKind::Parked, "299", 12, false, {}, IDS_TARGET_NOT_AVAILABLE},
        {"parked call gone", ETransferKind::Parked, "204", 12, true, {}, 0},
    };
    for (const ResultCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The dialog opens for the call selected; the result comes with nothing selected.
        m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(CallsRowOf(*m_model, test.party));
        m_model->GetMyCalls().OnButtonTransfer();
        ASSERT_TRUE(m_model->GetMyCalls().IsTransferDialogShown());
        ASSERT_EQ(m_view.m_transferDialogs.back().party, test.party);
        m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(-1);
        if (test.gone)
            m_model->GetMyCalls().GetMyCallsList().DeleteItem(CallsRowOf(*m_model, test.party));
        Clear();
        m_view.m_boxes.clear();
        Result(test.kind, test.target);
        std::vector<std::string> sent;
        for (const CQWDMessage& message : SentAll())
            sent.push_back(SentEvent(message));
        EXPECT_EQ(sent, test.events);
        if (test.refusal)
            ExpectBox(test.refusal);
        else
            EXPECT_TRUE(m_view.m_boxes.empty());
        EXPECT_FALSE(m_model->GetMyCalls().IsTransferDialogShown());
        EXPECT_EQ(TransferThread()->m_nStops, 1);
    }
    // Cancel sends nothing and closes the dialog.
    m_model->GetMyCalls().OnButtonTransfer();
    Clear();
    Cancel();
    ExpectNothingSent();
    EXPECT_FALSE(m_model->GetMyCalls().IsTransferDialogShown());
    EXPECT_EQ(TransferThread()->m_nStops, 1);
}

// The dialog hands its result back from its own thread; the console's thread may have taken the
// dialog down before it gets to it. Such a result sends nothing.
TEST_F(CallFlows, AResultOfADialogTakenDownMeanwhileSendsNothing)
{
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
    const std::vector<std::pair<const char*, std::function<void()>>> takenDown = {
        {"its call ended", [&] { m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionOnHook}}})); }},
        {"my calls emptied", [&] { m_model->GetMyCalls().Clear(); }},
        {"its window stopped", [&] { m_model->GetMyCalls().StopCallDialogs(); }},
    };
    for (const auto& [name, takeDown] : takenDown)
    {
        SCOPED_TRACE(name);
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
        CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
        m_model->GetMyCalls().OnButtonTransfer();
        ASSERT_TRUE(m_model->GetMyCalls().IsTransferDialogShown());
        Clear();
        TransferThread()->m_calls->TransferChosen(ETransferKind::Screened, "203");
        takeDown();
        EXPECT_FALSE(m_model->GetMyCalls().IsTransferDialogShown());
        Pump();
        ExpectNothingSent();
        EXPECT_FALSE(m_model->GetMyCalls().IsScreenedTransfer());
    }

    // A dialog closed and another one opened: the first one's late result is not the second's.
    m_model->GetMyCalls().OnButtonTransfer();
    auto first = TransferThread();
    first->m_calls->TransferChosen(ETransferKind::Blind, "203");
    m_model->GetMyCalls().StopTransferDialogThread();
    m_model->GetMyCalls().OnButtonTransfer();
    ASSERT_NE(TransferThread(), first);
    Clear();
    Pump();
    ExpectNothingSent();
    EXPECT_TRUE(m_model->GetMyCalls().IsTransferDialogShown());
    Result(ETransferKind::Blind, "204");
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandBlindTransfer{.extension = 11001, .target = "204"})}));

    // My calls are gone: the dialog's hand-back still takes calls, and they go nowhere.
    m_model->GetMyCalls().OnButtonTransfer();
    std::shared_ptr<ICallWindowsHost> late = TransferThread()->m_calls;
    Clear();
    m_model.reset();
    late->TransferChosen(ETransferKind::Blind, "203");
    Pump();
    ExpectNothingSent();
}

TEST_F(CallFlows, TheDialogClosesWhenItsCallChangesAndOnTheWayOut)
{
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
    m_model->GetMyCalls().OnButtonTransfer();
    // Another party's change, or the same status again, leaves it up.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionRinging}}}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
    EXPECT_TRUE(m_model->GetMyCalls().IsTransferDialogShown());
    // The call's party goes on hook: the dialog goes.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionOnHook}}}));
    EXPECT_FALSE(m_model->GetMyCalls().IsTransferDialogShown());

    CallInfo(RelationshipConnected, 11003, CallTypeIntercom);
    m_model->GetMyCalls().OnButtonTransfer();
    ASSERT_TRUE(m_model->GetMyCalls().IsTransferDialogShown());
    m_model->StopDialogThreads();
    EXPECT_FALSE(m_model->GetMyCalls().IsTransferDialogShown());
}

TEST_F(CallFlows, AScreenedTransferHoldsTheCallerDialsAndAsksWhenTheTargetAnswers)
{
    OwnStatus(ExtensionConnected);
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
    CallInfo(RelationshipConnected, 11, CallTypeInbound, "ACME Corp", "6135551234");
    m_model->GetMyCalls().OnButtonTransfer();
    Clear();
    Result(ETransferKind::Screened, "203");
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001}), Pause(1000),
                                                  Event(SCommandDial{.extension = 11001, .number = "203"})}));
    EXPECT_TRUE(m_model->GetMyCalls().IsScreenedTransfer());
    EXPECT_FALSE(m_model->GetMyCalls().IsTransferDialogShown());

    // The PBX holds the caller in the operator's queue; the operator dials, the consulted party
    // answers:
    // the question comes up with Transfer enabled.
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H*"}));
    OwnStatus(ExtensionOffHook);
    EXPECT_TRUE(m_view.Threads("transfer-confirm").empty());
    OwnStatus(ExtensionConnected);
    ASSERT_EQ(m_view.Threads("transfer-confirm").size(), 1u);
    EXPECT_TRUE(m_view.Threads("transfer-confirm")[0]->m_bInitiator); // Transfer enabled
    EXPECT_FALSE(m_model->GetMyCalls().IsScreenedTransfer());

    // Its buttons flash 4 (complete) or 5 (back to the caller), once the console's thread gets to
    // them, without a wait.
    Clear();
    auto question = m_view.Threads("transfer-confirm")[0];
    question->m_calls->TransferAnswered(true);
    ExpectNothingSent();
    Pump();
    EXPECT_EQ(SentEvent(SentAll().at(0)), Event(SCommandFlash{.extension = 11001, .digit = 4}));
}

TEST_F(CallFlows, AScreenedTransferOfAHeldCallDialsWithoutAFlashAndVoicemailDisablesTransfer)
{
    OwnStatus(ExtensionOffHook);
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionHolding}}}));
    CallInfo(RelationshipHolding, 11003, CallTypeIntercom);
    m_model->GetMyCalls().OnButtonTransfer();
    Clear();
    Result(ETransferKind::Screened, "202");
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandDial{.extension = 11001, .number = "202"})}));
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11003H*"}));
    OwnStatus(ExtensionVoiceMail);
    ASSERT_EQ(m_view.Threads("transfer-confirm").size(), 1u);
    EXPECT_TRUE(m_view.Threads("transfer-confirm")[0]->m_bInitiator);

    // With no caller left in the own hold queue, no question.
    m_model->GetMyCalls().OnButtonTransfer();
    Result(ETransferKind::Screened, "202");
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;*"}));
    OwnStatus(ExtensionOnHook);
    EXPECT_EQ(m_view.Threads("transfer-confirm").size(), 1u);
    EXPECT_FALSE(m_model->GetMyCalls().IsScreenedTransfer());
}

TEST_F(CallFlows, CancelGoesBackToTheHeldCaller)
{
    // An empty list: only the conference state is reset.
    m_model->GetMyCalls().OnButtonCancel();
    ExpectNothingSent();

    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    m_model->GetMyCalls().OnButtonTransfer();
    Result(ETransferKind::Screened, "203");
    ASSERT_TRUE(m_model->GetMyCalls().IsScreenedTransfer());
    Clear();
    m_model->GetMyCalls().OnButtonCancel();
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001, .digit = 5})}));
    EXPECT_FALSE(m_model->GetMyCalls().IsScreenedTransfer());

    Conferenced();
    Clear();
    m_model->GetMyCalls().OnButtonCancel();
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
        m_model->GetMyCalls().GetActions().OnButtonPage();
        EXPECT_EQ(Events(), test.events);
        EXPECT_EQ(m_model->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), test.pagedParty);
        EXPECT_EQ(m_view.Threads("after-page").size(), shown + (test.bShownAtOnce ? 1 : 0));
        m_model->GetMyCalls().GetAfterPageNotifier().HideDialog();
    }
}

TEST_F(CallFlows, PagingRefusesABusyExtensionAndCancelSendsNothing)
{
    for (int status : {ExtensionRinging, ExtensionHolding, ExtensionVoiceMail})
    {
        OwnStatus(status);
        m_view.m_boxes.clear();
        Clear();
        m_model->GetMyCalls().GetActions().OnButtonPage();
        ExpectBox(IDS_PAGE_STATE);
        ExpectNothingSent();
    }
    OwnStatus(ExtensionConnected);
    m_view.m_boxes.clear();
    m_model->GetMyCalls().GetActions().OnButtonPage(); // the dialog is cancelled
    EXPECT_EQ(m_view.m_nPageDialogs, 1);
    ExpectNothingSent();
    Conferenced();
    m_model->GetMyCalls().GetActions().OnButtonPage();
    ExpectBox(IDS_NOT_VALID_IN_CONFERENCE);
}

TEST_F(CallFlows, AnAnsweredIntercomPageShowsTheAfterPageWindowUntilTheCallEnds)
{
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    m_view.m_pageResult = IDOK;
    m_view.m_nPageKind = 1;
    m_view.m_strPageDialString = "*84202";
    m_model->GetMyCalls().GetActions().OnButtonPage();
    ASSERT_EQ(m_model->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 11002);

    // Ringing, or connected with someone else, shows nothing; connected with the paged party does.
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipRinging,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11003,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    EXPECT_TRUE(m_view.Threads("after-page").empty());
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    ASSERT_EQ(m_view.Threads("after-page").size(), 1u);
    auto window = AfterPage();
    EXPECT_TRUE(window->m_bInitiator); // Return is offered: a call waits in the list
    // A second report while it is up shows no second window.
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    EXPECT_EQ(m_view.Threads("after-page").size(), 1u);

    // "Return": back to the held call, and the paged party is forgotten.
    Clear();
    window->m_calls->AfterPageChosen(false);
    window->m_bEnded = true; // the window ends with the choice
    Pump();
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001, .digit = 5})}));
    EXPECT_EQ(m_model->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 0);

    // Shown again for the next page, it goes when the own extension hangs up; a choice made in it
    // meanwhile, or in the first window, sends nothing.
    m_model->GetMyCalls().GetActions().OnButtonPage();
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    ASSERT_EQ(m_view.Threads("after-page").size(), 2u);
    Clear();
    window->m_calls->AfterPageChosen(true);
    AfterPage()->m_calls->AfterPageChosen(true);
    OwnStatus(ExtensionOnHook);
    EXPECT_EQ(AfterPage()->m_nStops, 1);
    EXPECT_EQ(m_model->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 0);
    Pump();
    ExpectNothingSent();
}

TEST_F(CallFlows, TheParkNotificationsPageOffersNoReturn)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    OwnStatus(ExtensionOnHook);
    // Closed: nothing more.
    m_model->OnMessage(MessageOf(SWaitingForParkNotification{.flag = 503}));
    EXPECT_EQ(m_view.m_parkSlots, (std::vector<int>{503}));
    EXPECT_EQ(m_view.m_nPageDialogs, 0);
    // "Page": the page dialog, and a ring-group page's window without Return.
    m_view.m_parkNotificationResult = IDOK;
    m_view.m_pageResult = IDOK;
    m_view.m_nPageKind = 1;
    m_view.m_strPageDialString = "*85401";
    Clear();
    m_model->OnMessage(MessageOf(SWaitingForParkNotification{.flag = 504}));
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
    m_model->GetMyCalls().GetActions().OnButtonPage();
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11003,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    ASSERT_NE(AfterPage(), nullptr);
    Clear();
    AfterPage()->m_calls->AfterPageChosen(true);
    Pump();
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandHangup{.extension = 11001})}));
    EXPECT_EQ(m_model->GetMyCalls().GetAfterPageNotifier().GetPagedParty(), 0);
}
} // namespace

namespace
{
using namespace calltest;
using namespace ConsoleProtocol;

TEST_F(CallButtons, AParkedCallTakenElsewhereLeavesTheOperatorsList)
{
    CallInfo(RelationshipParked, 12, CallTypeInbound, "Bob", "6135550000");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 503}));
    ASSERT_EQ(CallsCell(*m_model, CallsRowOf(*m_model, 12), 4), "Parked at 503");
    // Another slot changing leaves the row alone; the slot emptied (taken by another party) ends it.
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.slot = 504}));
    EXPECT_GE(CallsRowOf(*m_model, 12), 0);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.slot = 503}));
    EXPECT_LT(CallsRowOf(*m_model, 12), 0);

    // A parked call the operator took back shows as connected and stays when its slot empties.
    CallInfo(RelationshipParked, 11, CallTypeInbound);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11, .slot = 500}));
    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.slot = 500}));
    EXPECT_EQ(CallsCell(*m_model, CallsRowOf(*m_model, 11), 4), "Connected");
}
} // namespace
