// The live picture: extension and line status, presence, relations, caller id, chat, park and hold
// queues, and the blinking of ringing and held parties.
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "ServerOptions.h"

using namespace ConsoleProtocol;

namespace
{
// Drives the console's model with link messages and checks what it records and shows: statuses,
// row images, blink queues, caller ids, chat entries and popups. Most tests hand a message
// straight to OnMessage, then read the site model, the call state or the recording view; the last
// test also goes through the link with Feed. The model keeps its state from message to message, so
// the order within a test matters, as when a caller id must arrive before the relation or hold
// queue that shows it. Blinking moves on only when a test calls Tick.
class StatusDispatch : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        // Logging in as 201 makes 11001 the console's own extension, which the tests on own calls,
        // chat and the window title depend on.
        LogIn("201");
        LoadSite();
        // Login and loading may leave sent messages behind; clearing them lets a test count only
        // what its own messages caused.
        ClearSent();
    }
    // Returns a copy of the record, so call it again after each message; a kept result would show
    // the old status.
    CExtensionData Ext(int url)
    {
        // This check does not stop the test: an unknown url is reported with its number and the
        // lookup below still runs.
        EXPECT_TRUE(m_model->GetSiteModel().GetExtensionMap().count(url)) << url;
        return m_model->GetSiteModel().GetExtensionMapData(0, url);
    }
    // Finds the row anew on each call and returns -1 when the tab has no row for the extension, so
    // a missing row fails a comparison with a real icon.
    int ImageOf(int tab, int url)
    {
        int row = -1;
        if (!m_model->GetSiteModel().FindExtIndexFor(tab, url, row))
            return -1;
        return m_model->GetSiteModel().GetExtensionListOfTab(tab).GetImage(row);
    }
    // The same for the single list of lines, which has no tabs; -1 again means that the line has
    // no row.
    int LineImage(int line)
    {
        int row = -1;
        if (!m_model->GetSiteModel().FindLineIndexFor(line, row))
            return -1;
        return m_model->GetSiteModel().GetLinesList().GetImage(row);
    }
};
} // namespace

TEST_F(StatusDispatch, ExtensionStatusUpdatesRecordRowsImagesAndQueues)
{
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}, {11003, ExtensionConnected}}}));
    EXPECT_EQ(Ext(11002).m_status, ExtensionRinging);
    EXPECT_EQ(Ext(11003).m_status, ExtensionConnected);
    // An extension's image is the base of its status group plus its own url, so each extension has
    // its own icon in every group. The same value is expected in both tabs.
    EXPECT_EQ(ImageOf(0, 11002), ICON_GROUP_RINGING + 11002);
    EXPECT_EQ(ImageOf(1, 11002), ICON_GROUP_RINGING + 11002);
    EXPECT_EQ(ImageOf(0, 11003), ICON_GROUP_BUSY + 11003);
    // The flag picks one of two ringing queues; a ringing extension that is shown must be in both.
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11002, true));
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11002, false));
    int row = -1;
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(1, 11003, row));
    // The rows of a tab give the status too, so this checks the row's data as well as the map that
    // Ext reads.
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionData(1, row).m_status, ExtensionConnected);

    // Two pairs for one extension are applied in order; a count of 0 changes nothing.
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}, {11002, ExtensionOnHook}}}));
    // The later pair wins: connected first, then on hook. Leaving the ringing state must also take
    // the extension out of the ringing queue, or its row would go on blinking.
    EXPECT_EQ(Ext(11002).m_status, ExtensionOnHook);
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11002, true));
    // The pair is present in the message but the count says 0, so the count decides and 11002
    // stays on hook.
    m_model->OnMessage(Msg(ExtensionStatusChanged, 0, 11002L, ExtensionRinging));
    EXPECT_EQ(Ext(11002).m_status, ExtensionOnHook);
}

TEST_F(StatusDispatch, ACountLargerThanTheElementsStopsAtTheElements)
{
    // The count claims two billion pairs while one follows. That pair must still be applied, and
    // the reading must end where the elements do.
    m_model->OnMessage(Msg(ExtensionStatusChanged, 2000000000, 11002L, ExtensionRinging));
    EXPECT_EQ(Ext(11002).m_status, ExtensionRinging);
    // A relation takes three elements instead of two: the party, the other party and the call
    // type. The same limit has to hold for this record size.
    m_model->OnMessage(Msg(RelationshipStatus, 1000000, 11002L, 11L, CallTypeInbound));
    EXPECT_EQ(Ext(11002).m_callType, CallTypeInbound);
}

TEST_F(StatusDispatch, UnknownOverABusyRowIsTakenAsOffHook)
{
    // Sets up the precondition: the row must already look busy before the unknown status arrives.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionOffHook}}}));
    // The unknown status is stored as off hook, not as it came, so the record and the busy image
    // still agree.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionUnknown}}}));
    EXPECT_EQ(Ext(11003).m_status, ExtensionOffHook);
    EXPECT_EQ(ImageOf(0, 11003), ICON_GROUP_BUSY + 11003);
}

TEST_F(StatusDispatch, OwnExtensionCallFlagAndCallerFields)
{
    // 11001 is the own extension, so its status must reach the own call state as well as the
    // site's record.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionRinging}}}));
    EXPECT_TRUE(Ext(11001).m_bCallFlag);
    EXPECT_EQ(m_model->GetMyCalls().GetCurrentStatus(), ExtensionRinging);
    // The other party of this relation is an extension, so the caller's name comes from the site's
    // data. The number is the url 11002, not the dial number 202.
    m_model->OnMessage(MessageOf(SRelationshipStatus{.entries = {{11001, 11002, CallTypeIntercom}}}));
    EXPECT_EQ(Ext(11001).m_callerName, "Sales");
    EXPECT_EQ(Ext(11001).m_callerNumber, "11002");
    // Going on hook ends the call, so the flag and both caller fields must be emptied or the next
    // call would start with the old caller.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionOnHook}}}));
    EXPECT_FALSE(Ext(11001).m_bCallFlag);
    EXPECT_EQ(Ext(11001).m_callerName, "");
    EXPECT_EQ(Ext(11001).m_callerNumber, "");
}

TEST_F(StatusDispatch, AHiddenRingingExtensionIsNotQueuedAndKeepsItsImage)
{
    m_model->GetSettings().GetViewPreferences().SetViewEnabled(11004, false);
    // Taken after the view is switched off, so the comparison shows the effect of the ringing
    // status alone.
    int before = ImageOf(0, 11004);
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11004, ExtensionRinging}}}));
    EXPECT_EQ(ImageOf(0, 11004), before);
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11004, true));
    // Hiding affects the display and the blinking only; the status itself is still recorded.
    EXPECT_EQ(Ext(11004).m_status, ExtensionRinging);
}

TEST_F(StatusDispatch, AnExtensionGoingParkedAsksForItsSlot)
{
    // No slot is known for 11003 yet, so this status makes the console send one request that
    // carries the extension's url in its flag field.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionParked}}}));
    std::vector<CQWDMessage> waiting = Sent(WaitingForParkNotification);
    ASSERT_EQ(waiting.size(), 1u);
    ConsoleProtocol::SWaitingForParkNotification asked;
    asked.flag = 11003;
    EXPECT_TRUE(IsRecord(waiting[0], asked));
    // Once its park slot is known it does not ask again.
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 501}));
    EXPECT_TRUE(m_model->GetSiteModel().IsParked(11003));
    // The first request is still in the list of sent messages and would make the check for none
    // fail.
    ClearSent();
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionParked}}}));
    EXPECT_TRUE(Sent(WaitingForParkNotification).empty());
}

TEST_F(StatusDispatch, LineStatusImagesQueuesAndUnknownLines)
{
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineRinging, .inbound = 1}));
    // A ringing line gets the busy image at first; its place in the ringing queue is what makes it
    // blink later.
    EXPECT_EQ(LineImage(11), LINE_IMAGE_BUSY);
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInLineRingingQueue(11));
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(11).m_bInbound, 1);
    // A line that loses its registration while ringing must leave the queue too, or the blink step
    // would paint over the new image.
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineNotRegistered}));
    EXPECT_EQ(LineImage(11), LINE_IMAGE_NOT_REGISTERED);
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().IsInLineRingingQueue(11));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineOnHook}));
    EXPECT_EQ(LineImage(11), LINE_IMAGE_IDLE);

    // A parked or hold-notify line is queued for the hold flash even when hidden.
    m_model->GetSettings().GetViewPreferences().SetViewEnabled(12, false);
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineParked}));
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInLineHoldQueue(12));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineHolding}));
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().IsInLineHoldQueue(12));

    // A line the link never reported stops after its type is looked up.
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 14, .status = LineRinging}));
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().IsInLineRingingQueue(14));
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(14).m_lineNumber, 0);
}

TEST_F(StatusDispatch, CallerIdFollowsTheLineUntilItHangsUp)
{
    // The caller id is kept in two places, the line's record and a map keyed by line number, and
    // both are checked.
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "ACME Corp", .number = "5551234", .lineNumber = 11, .incoming = 1}));
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(11).m_callerName, "ACME Corp");
    EXPECT_EQ(m_model->GetSiteModel().GetCallerIdMap().at(11).number, "5551234");
    // A line without a row still gets its caller id in the map.
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "Hidden", .number = "777", .lineNumber = 13, .incoming = 1}));
    EXPECT_EQ(m_model->GetSiteModel().GetCallerIdMap().at(13).name, "Hidden");

    m_model->OnMessage(MessageOf(SRelationshipStatus{.entries = {{11002, 11, CallTypeInbound}}}));
    EXPECT_EQ(Ext(11002).m_lineInUse, 11);
    EXPECT_EQ(Ext(11002).m_callerName, "ACME Corp");
    EXPECT_EQ(Ext(11002).m_callerNumber, "5551234");

    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineOnHook}));
    EXPECT_EQ(m_model->GetSiteModel().GetCallerIdMap().count(11), 0u);
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(11).m_callerName, "");
}

TEST_F(StatusDispatch, UnknownCallTypeIsStillStored)
{
    m_model->OnMessage(MessageOf(SRelationshipStatus{.entries = {{11002, 11003, CallTypeHoldQueue}}}));
    EXPECT_EQ(Ext(11002).m_callType, CallTypeHoldQueue);
}

TEST_F(StatusDispatch, PresenceOverlayCaptionAndConnectedUsers)
{
    m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11002", .online = 1}));
    int row = -1;
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(0, 11002, row));
    // The mask picks out the overlay bits, so other state bits of the row cannot affect the
    // result.
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetState(row) & ROW_STATE_OVERLAY_MASK,
              ROW_STATE_OVERLAY_ONLINE);
    EXPECT_TRUE(Ext(11002).m_online);
    // The list of connected users holds urls as text, so the search is for "11002" and not for the
    // number.
    auto regular = m_model->GetAdministration().GetOptions().GetConnectedRegularsList();
    EXPECT_NE(std::find(regular.begin(), regular.end(), "11002"), regular.end());

    // The online field is left out and keeps its default, which the model takes as offline.
    m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11002"}));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetState(row) & ROW_STATE_OVERLAY_MASK, 0u);
    EXPECT_FALSE(Ext(11002).m_online);

    // Presence of the own extension also changes the window title, which the other extension's
    // presence is not checked for.
    m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11001", .online = 1}));
    EXPECT_EQ(m_view.m_title, "Halvendrix Console - 201  (Online)");
}

TEST_F(StatusDispatch, ChatMessagesGoToThePartnersWindow)
{
    // The own extension is the sender here, so the partner is the receiver, 11002. In the next
    // message it is the receiver, so the partner is the sender, 11003.
    m_model->OnMessage(MessageOf(SPrivateMessageRelay{.sender = 11001, .receiver = 11002, .text = "see you"}));
    m_model->OnMessage(MessageOf(SPrivateMessageRelay{.sender = 11003, .receiver = 11001, .text = "hello"}));
    // 11099 is not in the site, so this message opens no chat entry: three messages give two
    // entries.
    m_model->OnMessage(
        MessageOf(SPrivateMessageRelay{.sender = 11099, .receiver = 11001, .text = "stranger"}));
    ASSERT_EQ(m_view.m_chat.size(), 2u);
    EXPECT_EQ(m_view.m_chat[0].partner, 11002);
    EXPECT_EQ(m_view.m_chat[1].partner, 11003);
    EXPECT_EQ(m_view.m_chat[1].text, "hello");
}

TEST_F(StatusDispatch, HoldQueueAnnouncesTheFirstNewCallerOnly)
{
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "ACME Corp", .number = "5551234", .lineNumber = 11, .incoming = 1}));
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H,12H*"}));
    ASSERT_EQ(m_view.m_popups.size(), 1u);
    EXPECT_EQ(m_view.m_popups[0].first, "ACME Corp");
    // The same queue again announces nothing.
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H,12H*"}));
    EXPECT_EQ(m_view.m_popups.size(), 1u);
    // Extension 11003 holds the own extension.
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11003;11001H*"}));
    EXPECT_EQ(m_model->GetMyCalls().GetMyHolder(), 11003);
}

TEST_F(StatusDispatch, UnknownIdsAndTransportIdsOnlyLog)
{
    // A copy, not a reference, so the later comparison is with the state before the messages.
    auto before = m_model->GetSiteModel().GetExtensionMap();
    for (long id : {0L, 7L, 43L, 100L, -2L, 73L})
        m_model->OnMessage(Msg(id, 1, 2, 3));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().size(), before.size());
    EXPECT_TRUE(m_view.m_boxes.empty());
}

TEST_F(StatusDispatch, BlinkStep)
{
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}}}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineRinging}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineHolding}));
    // Both extension queues blink in one phase; ringing lines swap images 1 and 2.
    std::vector<int> combined;
    std::vector<int> local;
    std::vector<int> lineImages;
    for (int tick = 0; tick < 4; ++tick)
    {
        Tick(TIMER_BLINK);
        combined.push_back(ImageOf(0, 11002));
        local.push_back(ImageOf(1, 11002));
        lineImages.push_back(LineImage(11));
    }
    EXPECT_EQ(combined, local);
    // The status change already painted the ringing icon, so the first tick shows the inactive
    // one, and the icons then alternate: inactive, ringing, inactive.
    EXPECT_EQ(combined[0], ICON_GROUP_INACTIVE + 11002);
    EXPECT_EQ(combined[1], ICON_GROUP_RINGING + 11002);
    EXPECT_EQ(combined[2], ICON_GROUP_INACTIVE + 11002);
    // Only the alternation is checked: the image differs after one tick and is back after two.
    EXPECT_NE(lineImages[0], lineImages[1]);
    EXPECT_EQ(lineImages[0], lineImages[2]);
}

TEST_F(StatusDispatch, HeldLinesFlashEveryThirdTickAndGoBackOnlyWhileStillHeld)
{
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineHolding}));
    Tick(TIMER_BLINK);
    EXPECT_EQ(LineImage(12), LINE_IMAGE_BUSY);
    // The flash starts a second timer of 300, whose tick puts the held image back.
    EXPECT_EQ(m_view.TimerPeriod(TIMER_HOLD_FLASH_RESTORE), 300u);
    Tick(TIMER_HOLD_FLASH_RESTORE);
    EXPECT_EQ(LineImage(12), LINE_IMAGE_RINGING_B);
    // The restore runs once for each flash, so its own tick has to stop the timer.
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_HOLD_FLASH_RESTORE));
    // Ticks two and three must not flash, which shows as no restore timer. The flashes fall on
    // ticks 1 and 4.
    Tick(TIMER_BLINK);
    Tick(TIMER_BLINK);
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_HOLD_FLASH_RESTORE));
    Tick(TIMER_BLINK); // the third tick flashes again
    EXPECT_EQ(LineImage(12), LINE_IMAGE_BUSY);
    // Taken off hold before the restore: the row keeps what its status change set.
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected}));
    // The restore is still due from the last flash. Applied without looking at the status, it
    // would put the held image on a connected line.
    Tick(TIMER_HOLD_FLASH_RESTORE);
    EXPECT_EQ(LineImage(12), LINE_IMAGE_BUSY);
}

TEST_F(StatusDispatch, QueueAddAndRemoveAreIdempotent)
{
    // The result tells whether the queue changed: true for the first add or remove, false for a
    // repeat.
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().AddToLineRingingQueue(11));
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().AddToLineRingingQueue(11));
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().RemoveFromLineRingingQueue(11));
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().RemoveFromLineRingingQueue(11));
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().AddToExtensionRingingQueue(11099, true));
    // An id without a row stays queued through a blink step.
    Tick(TIMER_BLINK);
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11099, true));
}

TEST_F(StatusDispatch, ConferenceCallsInfo)
{
    // An empty response means that there is no conference.
    m_model->OnMessage(MessageOf(SConferencedCallsInfoResponse{}));
    EXPECT_FALSE(m_model->GetMyCalls().GetConferenceInfo().IsConferenced());
    m_model->OnMessage(MessageOf(SConferencedCallsInfoResponse{.first = 11002, .second = 11003}));
    int other = 0;
    // Asked about one party, the call returns the other through its second argument: 11002 gives
    // 11003.
    EXPECT_TRUE(m_model->GetMyCalls().GetConferenceInfo().IsConferencedWith(11002, other));
    EXPECT_EQ(other, 11003);
}

TEST_F(StatusDispatch, AStatusMessageIsReadOnceByTheLink)
{
    // Through the link: the directory and the model's rows agree.
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}}}));
    EXPECT_EQ(Ext(11002).m_status, ExtensionRinging);
    // The link updates its directory and the model updates its rows, so both are checked after one
    // message.
    EXPECT_EQ(m_model->GetSiteModel().GetSiteDirectory().FindExtension(11002)->nStatus, ExtensionRinging);

    // The dispatch takes the record it is handed and does not read the message again: an empty
    // message with a record applies the record.
    ConsoleProtocol::SExtensionStatusChanged changed;
    changed.entries.push_back({11003, ExtensionConnected});
    SLinkReadRecord readExtension;
    // The record holds a pointer to the local object, which must stay alive until OnMessage
    // returns.
    readExtension.extensionStatus = &changed;
    // The message has no elements, so the connected status can only have come from the record.
    m_model->OnMessage(CQWDMessage(ExtensionStatusChanged), readExtension);
    EXPECT_EQ(Ext(11003).m_status, ExtensionConnected);

    ConsoleProtocol::SLineStatusChanged line;
    line.lineNumber = 11;
    line.status = LineRinging;
    line.inbound = 1;
    SLinkReadRecord readLine;
    // Line status has its own pointer in the record; the inbound flag and the ringing queue show
    // that the whole record was used.
    readLine.lineStatus = &line;
    m_model->OnMessage(CQWDMessage(LineStatusChanged), readLine);
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInLineRingingQueue(11));
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(11).m_bInbound, 1);
}
