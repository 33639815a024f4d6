// What a drop at the end of a drag does, decided on hit-test snapshots.
#include "CallDropDecision.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>

namespace
{
// The ids are chosen so that the decision has to tell them apart. 11001 and 11002 stand for local
// extensions, 21001 for one whose Unknown status is still accepted, and 30000 for a ring group.
// The bare 11 used in some rows falls in none of these groups.
constexpr int kMine = 11001;
constexpr int kOther = 11002;
constexpr int kRemote = 21001;
constexpr int kRingGroup = 30000;

// Only these three fields are set; the rest stay as CExtensionData makes them. connectedTo matters
// to the ringing rows, where it comes back as the party of the decision.
CExtensionData Record(int url, int status, int connectedTo = 0)
{
    CExtensionData data;
    data.m_url = url;
    data.m_status = status;
    data.m_connectedTo = connectedTo;
    return data;
}

// A call of party 1100 in the given state (a parked call waits in slot 503) dropped on item 3 of
// the local tab.
DropInputs CallDrop(ECallState call, const CExtensionData& target)
{
    // A complete, valid drop: a test changes one field of it to see what that field alone does.
    DropInputs in;
    in.currentView = 1;
    in.hitIndex = 3;
    in.bExtensionListEmpty = false;
    in.myExtension = kMine;
    in.currentStatus = ExtensionConnected;
    in.bDataLoaded = true;
    in.bCallRowSelected = true;
    in.callState = call;
    // A slot only goes with a parked call, so the tests can check that 503 comes back for Parked
    // and 0 for the other states.
    in.callSlot = call == ECallState::Parked ? 503 : 0;
    in.callParty = 1100;
    in.bTargetFound = true;
    in.targetRecord = target;
    return in;
}

// Item 2 of the list in view dragged onto the current-calls list.
DropInputs ExtensionDrop(const CExtensionData& dragged, int currentStatus = ExtensionConnected)
{
    DropInputs in;
    in.currentView = 3;
    // No item is hit, so the drop counts only through bInsideCallsList.
    in.hitIndex = -1;
    in.bInsideCallsList = true;
    in.bExtensionListEmpty = false;
    // Item 2 is also the index expected back in the decision when the extension is to be called.
    in.dragItem = 2;
    in.myExtension = kMine;
    in.currentStatus = currentStatus;
    in.bDataLoaded = true;
    in.draggedRecord = dragged;
    return in;
}
} // namespace

// The own extension is refused before the call's state is looked at: a ringing call dropped on
// 11001 is refused, while on 11002 it is transferred. Ringing, parked and held calls then have
// their own transfers, and the other states here end in a blind transfer. Only the blind transfer
// is seen to depend on the target's status: on a NotRegistered 11002 a held call still goes
// through, but a connected one is refused.
TEST(CallDropDecision, CallDroppedOnAnExtension)
{
    const struct
    {
        ECallState call;
        CExtensionData target;
        EDropAction action;
        // String resource shown to the operator, 0 when there is nothing to say.
        UINT message;
    } cases[] = {
        {ECallState::Connected, Record(kMine, ExtensionConnected), DROP_REFUSE, IDS_DROP_ON_OWN_EXTENSION},
        {ECallState::Ringing, Record(kMine, ExtensionRinging), DROP_REFUSE, IDS_DROP_ON_OWN_EXTENSION},
        {ECallState::Ringing, Record(kOther, ExtensionOnHook), DROP_TRANSFER_RINGING, 0},
        {ECallState::Parked, Record(kOther, ExtensionOnHook), DROP_TRANSFER_PARKED, 0},
        {ECallState::Holding, Record(kOther, ExtensionNotRegistered), DROP_TRANSFER_HELD, 0},
        {ECallState::Connected, Record(kOther, ExtensionOnHook), DROP_BLIND_TRANSFER, 0},
        {ECallState::Connected, Record(kOther, ExtensionDND), DROP_BLIND_TRANSFER, 0},
        {ECallState::Connected, Record(kOther, ExtensionUnknown), DROP_REFUSE, IDS_TARGET_NOT_AVAILABLE},
        {ECallState::Connected, Record(kOther, ExtensionNotRegistered), DROP_REFUSE, IDS_TARGET_NOT_AVAILABLE},
        {ECallState::Connected, Record(kOther, ExtensionNotActive), DROP_REFUSE, IDS_TARGET_NOT_AVAILABLE},
        {ECallState::Connected, Record(kRemote, ExtensionInvalid), DROP_REFUSE, IDS_TARGET_NOT_AVAILABLE},
        {ECallState::Connected, Record(kRemote, ExtensionUnknown), DROP_BLIND_TRANSFER, 0},
        {ECallState::Connected, Record(kRingGroup, 0), DROP_BLIND_TRANSFER, 0},
        {ECallState::Initiated, Record(kOther, ExtensionOnHook), DROP_BLIND_TRANSFER, 0},
        {ECallState::Connected, Record(11, 0), DROP_NONE, 0}, // not an extension nor a ring group
    };
    for (const auto& c : cases)
    {
        const DropDecision out = DecideDropItem(CallDrop(c.call, c.target));
        // The enum class has no stream output of its own, hence the cast. The trace names the row,
        // since all rows fail on the same source lines.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.call) << " on " << c.target.m_url << "/" << c.target.m_status);
        EXPECT_EQ(c.action, out.action);
        EXPECT_EQ(c.message, out.messageId);
        // When nothing is to be done, the remaining fields carry no promise and are not compared.
        if (c.action == DROP_NONE)
            continue;
        // A refusal fills in the party and the target too, just as a transfer does.
        EXPECT_EQ(1100, out.party);
        EXPECT_EQ(c.target.m_url, out.targetId);
        CString target;
        // The target is given twice, as a number and as its decimal text: 11002 and "11002".
        target.Format("%d", c.target.m_url);
        EXPECT_EQ(target, out.target);
        EXPECT_EQ(c.call, out.state);
        EXPECT_EQ(c.call == ECallState::Parked ? 503 : 0, out.slot);
        // The error flag is set for refusals and for no other action in the table.
        EXPECT_EQ(c.action == DROP_REFUSE, out.bLogError);
    }
    EXPECT_EQ(CString("Target extension 11002 is not valid"),
              DecideDropItem(CallDrop(ECallState::Connected, Record(kOther, ExtensionNotActive))).logText);
}

// The target is a local extension on hook, which a blind transfer accepts, so only the call's
// state can change the outcome. None and Unknown are not filtered out: they fall through to the
// blind transfer like Connected.
TEST(CallDropDecision, EveryCallStateDroppedOnAnExtension)
{
    const std::pair<ECallState, EDropAction> cases[] = {
        {ECallState::None, DROP_BLIND_TRANSFER},      {ECallState::Unknown, DROP_BLIND_TRANSFER},
        {ECallState::Ringing, DROP_TRANSFER_RINGING}, {ECallState::Holding, DROP_TRANSFER_HELD},
        {ECallState::Connected, DROP_BLIND_TRANSFER}, {ECallState::Parked, DROP_TRANSFER_PARKED},
        {ECallState::Initiated, DROP_BLIND_TRANSFER}, {ECallState::VoiceMail, DROP_BLIND_TRANSFER},
        {ECallState::IgnoreVM, DROP_BLIND_TRANSFER},  {ECallState::Queued, DROP_BLIND_TRANSFER},
    };
    for (const auto& [state, action] : cases)
    {
        const DropDecision out = DecideDropItem(CallDrop(state, Record(kOther, ExtensionOnHook)));
        EXPECT_EQ(action, out.action) << static_cast<int>(state);
        // The state is handed back unchanged, even where several states share one action.
        EXPECT_EQ(state, out.state);
    }
}

// Unchanged, these inputs give a blind transfer. They are built anew before each step, so each
// DROP_NONE comes from the single flag just changed and not from one left over.
TEST(CallDropDecision, CallDropDoesNothingWithoutACallTargetOrData)
{
    DropInputs in = CallDrop(ECallState::Connected, Record(kOther, ExtensionOnHook));
    in.bCallRowSelected = false;
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
    in = CallDrop(ECallState::Connected, Record(kOther, ExtensionOnHook));
    in.bExtensionListEmpty = true;
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
    in = CallDrop(ECallState::Connected, Record(kOther, ExtensionOnHook));
    in.bDataLoaded = false;
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
    in = CallDrop(ECallState::Connected, Record(kOther, ExtensionOnHook));
    in.bTargetFound = false;
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
}

// The action follows the call's state as for an extension, but the target comes from the entry's
// number. No status is known for it, so a connected call is not held back on that account.
TEST(CallDropDecision, CallDroppedOnAnAddressBookEntry)
{
    const struct
    {
        ECallState call;
        const char* number;
        EDropAction action;
        // 0 stands for no usable id. A number gets one only if it is all digits, does not begin
        // with zero and fits an int: 2147483647 is kept, while 2147483648, "011002" and "12a4"
        // give 0. The action stays the same either way.
        int targetId;
    } cases[] = {
        {ECallState::Ringing, "5551234", DROP_TRANSFER_RINGING, 5551234},
        {ECallState::Parked, "11002", DROP_TRANSFER_PARKED, 11002},
        {ECallState::Holding, "11002", DROP_TRANSFER_HELD, 11002},
        {ECallState::Connected, "0115551234", DROP_BLIND_TRANSFER, 0},
        // Long and zero-led outside numbers stay whole as text and give no resource id, so that
        // the held-call transfer refuses them instead of forwarding to a cut number.
        {ECallState::Holding, "16135551234", DROP_TRANSFER_HELD, 0},
        {ECallState::Holding, "011002", DROP_TRANSFER_HELD, 0},
        {ECallState::Ringing, "99999999999", DROP_TRANSFER_RINGING, 0},
        {ECallState::Holding, "2147483647", DROP_TRANSFER_HELD, 2147483647},
        {ECallState::Holding, "2147483648", DROP_TRANSFER_HELD, 0},
        {ECallState::Holding, "12a4", DROP_TRANSFER_HELD, 0},
    };
    for (const auto& c : cases)
    {
        DropInputs in = CallDrop(c.call, CExtensionData());
        in.currentView = VIEW_ADDRESS_BOOK;
        // CallDrop marks an extension as found; clearing that leaves the entry as the only
        // possible target.
        in.bTargetFound = false;
        in.bEntryFound = true;
        in.entryNumber = c.number;
        const DropDecision out = DecideDropItem(in);
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.call) << " on " << c.number);
        EXPECT_EQ(c.action, out.action);
        // The text must match the entry character for character, leading zeros included, because
        // the id may be 0 and then only the text holds the number.
        EXPECT_EQ(CString(c.number), out.target);
        EXPECT_EQ(c.targetId, out.targetId);
        EXPECT_EQ(1100, out.party);
    }
    DropInputs in = CallDrop(ECallState::Connected, CExtensionData());
    in.currentView = VIEW_ADDRESS_BOOK;
    // bTargetFound is still true here from CallDrop, so this also shows that in the address book
    // view a found extension does not replace a missing entry.
    in.bEntryFound = false;
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
}

// The dragged extension's status picks the branch. On hook, it is called. Ringing, the outcome
// depends on the own telephone: off hook picks the call up, on hook has it redirected, and
// connected or DND refuses. A local extension that is connected or in DND gives nothing, yet the
// connected 21001 and the ring group with status 0 are still called.
TEST(CallDropDecision, ExtensionDroppedOnTheCallsList)
{
    const struct
    {
        CExtensionData dragged;
        int own;
        EDropAction action;
        // For a ringing extension this is the other end of its call, taken from m_connectedTo
        // (1203 here), and not the extension itself. It is 0 in the other rows.
        int party;
        // The refusal texts spell out status values as numbers, 7 for ExtensionConnected and 11
        // for ExtensionDND, so renumbering those constants breaks these rows.
        const char* log;
    } cases[] = {
        {Record(kOther, ExtensionOnHook), ExtensionConnected, DROP_CALL_EXTENSION, 0, ""},
        {Record(kRemote, ExtensionConnected), ExtensionConnected, DROP_CALL_EXTENSION, 0, ""},
        {Record(kRingGroup, 0), ExtensionOnHook, DROP_CALL_EXTENSION, 0, ""},
        {Record(kOther, ExtensionRinging, 1203), ExtensionOffHook, DROP_PICKUP, 1203,
         "sending pickup my ext 11001 connected to 1203"},
        {Record(kOther, ExtensionRinging, 1203), ExtensionOnHook, DROP_REDIRECT, 1203,
         "sending redirect my ext 11001 connected to 1203"},
        // The telephone system refuses to bring a call to a telephone in a call: the operator is told.
        {Record(kOther, ExtensionRinging, 1203), ExtensionConnected, DROP_REFUSE, 1203,
         "the call ringing at 11002 is not brought to 11001: its status 7 cannot take it"},
        {Record(kOther, ExtensionRinging, 1203), ExtensionDND, DROP_REFUSE, 1203,
         "the call ringing at 11002 is not brought to 11001: its status 11 cannot take it"},
        {Record(kOther, ExtensionConnected), ExtensionOnHook, DROP_NONE, 0, ""},
        {Record(kOther, ExtensionDND), ExtensionOnHook, DROP_NONE, 0, ""},
        {Record(11, ExtensionOnHook), ExtensionOnHook, DROP_NONE, 0, ""},
    };
    for (const auto& c : cases)
    {
        const DropDecision out = DecideDropItem(ExtensionDrop(c.dragged, c.own));
        SCOPED_TRACE(::testing::Message()
                     << c.dragged.m_url << "/" << c.dragged.m_status << " own " << c.own);
        EXPECT_EQ(c.action, out.action);
        EXPECT_EQ(c.party, out.party);
        EXPECT_EQ(CString(c.log), out.logText);
        EXPECT_EQ(c.action == DROP_REFUSE ? IDS_OWN_PHONE_CANNOT_TAKE_CALL : 0u, out.messageId);
        // The item index is checked only for a call to the extension; the other actions work from
        // the party.
        if (c.action == DROP_CALL_EXTENSION)
        {
            EXPECT_EQ(2, out.dragItem);
        }
        // A redirect brings the ringing call to the operator, so its target is the own extension
        // and not the one dragged.
        if (c.action == DROP_REDIRECT)
        {
            EXPECT_EQ(CString("11001"), out.target);
            EXPECT_EQ(kMine, out.targetId);
        }
    }
}

// The starting inputs would call extension 11002; each step takes away one condition and is built
// afresh, so that condition alone explains the DROP_NONE.
TEST(CallDropDecision, ExtensionDropNeedsTheCallsListADragItemAndAList)
{
    DropInputs in = ExtensionDrop(Record(kOther, ExtensionOnHook));
    in.bInsideCallsList = false;
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
    in = ExtensionDrop(Record(kOther, ExtensionOnHook));
    in.dragItem = -1; // a call dragged and dropped on no item
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
    in = ExtensionDrop(Record(kOther, ExtensionOnHook));
    in.bExtensionListEmpty = true;
    EXPECT_EQ(DROP_NONE, DecideDropItem(in).action);
}

// View numbers depend on the layout. With three tabs, local, remote and ring groups are views 1, 2
// and 3; without them, local is view 0 and the other two buttons count as no tab. The address book
// is reachable in both layouts.
TEST(CallDropDecision, DraggedCallOverTheTabButtons)
{
    const struct
    {
        int button;
        // extensions is true when an extension is being dragged rather than a call; the rows that
        // set it expect no tab to react.
        bool extensions, threeTabs;
        int current;
        bool over;
        int view;
        // True only when the tab leads to another view than the current one. Hovering over local
        // in view 1 reports the tab but asks for no switch, while from view 2 it does.
        bool change;
    } cases[] = {
        {CTRL_TAB_LOCAL, false, true, 2, true, 1, true},
        {CTRL_TAB_LOCAL, false, true, 1, true, 1, false},
        {CTRL_TAB_LOCAL, false, false, 4, true, 0, true},
        {CTRL_TAB_REMOTE, false, true, 1, true, 2, true},
        {CTRL_TAB_RING_GROUPS, false, true, 1, true, 3, true},
        {CTRL_TAB_RING_GROUPS, false, false, 0, false, -1, false},
        {CTRL_TAB_REMOTE, false, false, 0, false, -1, false},
        {CTRL_TAB_ADDRESS_BOOK, false, false, 0, true, VIEW_ADDRESS_BOOK, true},
        {CTRL_TAB_ADDRESS_BOOK, false, true, VIEW_ADDRESS_BOOK, true, VIEW_ADDRESS_BOOK, false},
        {CTRL_TAB_ADDRESS_BOOK, true, true, 1, false, -1, false}, // dragging an extension
        {CTRL_TAB_RING_GROUPS, true, true, 1, false, -1, false},
        {0, false, true, 1, false, -1, false},
    };
    for (const auto& c : cases)
    {
        const DragHoverDecision out = DecideDragHoverTab(c.button, c.extensions, c.threeTabs, c.current);
        SCOPED_TRACE(::testing::Message() << c.button << " extensions " << c.extensions << " three tabs "
                                          << c.threeTabs << " view " << c.current);
        EXPECT_EQ(c.over, out.bOverTab);
        EXPECT_EQ(c.view, out.view);
        EXPECT_EQ(c.change, out.bSwitch);
    }
}
