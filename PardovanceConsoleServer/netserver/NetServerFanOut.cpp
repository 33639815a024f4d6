// CNetServer: the fan-out of the site state's change sets to the consoles, and the places where the
// request dispatcher and the admission sequence join the server.
#include "NetServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"

#include <type_traits>

// Turns change sets of the site state into protocol messages and sends them to the consoles. The
// subscription made here delivers changes to OnSiteChanges, which holds the status lock while
// FanOut builds and sends the messages. The park, hold and caller id methods at the end ask the
// site state for one kind of record and pass it to the same FanOut. FanOut serves everybody or one
// user id, and reports the consoles whose send failed to OnDisconnect. CallAtTurnEnd and the
// listener's OnTurnEnd join the user manager's turn broadcast to the end of a loop turn.
void CNetServer::SetSiteState(CSiteState* pSiteState)
{
    PV_TRACE("CNetServer::SetSiteState");
    // The exchange puts the new pointer in place and yields the old one in a single step, so two
    // callers cannot both unsubscribe the same old site. A null argument only detaches.
    if (CSiteState* pOld = m_pSiteState.exchange(pSiteState))
        pOld->Unsubscribe(this);
    if (pSiteState)
        pSiteState->Subscribe(this);
}

// Returns false when no turn-end call was asked for, so a caller cannot count on a flush then. The
// thread test stands first so that another thread never reads the token.
bool CNetServer::CallAtTurnEnd()
{
    // The token changes on the loop thread only.
    if (!m_loop.IsLoopThread() || m_listenToken == 0)
        return false;
    m_loop.CallAtTurnEnd(m_listenToken);
    return true;
}

void CNetServer::CListener::OnTurnEnd()
{
    if (CNetUserManager* pUsers = m_server.GetUsers())
        pUsers->FlushTurnBroadcast(true);
}

// Readers get a reference in every case: without a site state they read m_emptySite and need no
// null test. The reference stays with the site in place at the time of the call; a later
// SetSiteState does not redirect it.
CSiteState& CNetServer::SiteForReading()
{
    CSiteState* pSiteState = GetSiteState();
    return pSiteState ? *pSiteState : m_emptySite;
}

void CNetServer::OnSiteChanges(const SiteChangeSet& changes)
{
    PV_TRACE("CNetServer::OnSiteChanges");
    // Held until FanOut returns, so the messages of two change sets do not mix: the second set
    // waits here.
    CSingleLock lock(&m_statusLock, true);
    FanOut(changes);
}

// With lOnlyUser at 0 or above, each message goes straight to that user and nothing is gathered. A
// negative value means every console. Messages follow the order of the changes; only runs of
// extension updates are merged.
void CNetServer::FanOut(const SiteChangeSet& changes, long lOnlyUser)
{
    using namespace ConsoleProtocol;
    // The messages for every console are gathered and sent together: each console takes the
    // change set in one piece. A message to one console goes after what was gathered before it.
    std::vector<CNetMessage> gathered;
    // A first estimate only: one park slot or caller id change can yield several messages, and the
    // vector then grows.
    gathered.reserve(changes.size());
    auto sendGathered = [this, &gathered]
    {
        CNetUserManager* pUsers = GetUsers();
        if (gathered.empty() || !pUsers)
            return;
        // The pointers are taken only now, because a later push_back could move the messages and
        // leave them dangling.
        std::vector<CNetMessage*> messages;
        messages.reserve(gathered.size());
        for (CNetMessage& message : gathered)
            messages.push_back(&message);
        std::list<long> failed;
        pUsers->SendMessagesToAllUsers(messages, failed);
        gathered.clear();
        // Failed consoles are dealt with after the send has returned and the list is cleared, not
        // in the middle of the manager's sending.
        for (long lFailed : failed)
            OnDisconnect(lFailed, 2);
    };
    // Takes any record type that has a kId and a Write overload, so a new kind of message needs no
    // sending code of its own.
    auto toAll = [this, lOnlyUser, &gathered](const auto& record)
    {
        CNetMessage message(record.kId);
        Write(message, record);
        if (lOnlyUser >= 0)
            SendMessageToUser(message, lOnlyUser);
        else
            gathered.push_back(std::move(message));
    };
    // The extension changes of updates that follow one another with nothing between them go out
    // in one message while their extensions keep rising: a burst of updates costs the consoles one
    // message, and the message still lists each extension once, in ascending order.
    SExtensionStatusChanged extensions;
    // Does nothing when no extensions are held, so it can be called ahead of every other change.
    // Clearing the entries starts the next run.
    auto sendExtensions = [&]
    {
        if (extensions.entries.empty())
            return;
        toAll(extensions);
        extensions.entries.clear();
    };
    for (const SiteChange::Any& change : changes)
    {
        if (const auto* pStatus = std::get_if<SiteChange::ExtensionStatus>(&change))
        {
            // With 101 and 105 held, an update starting at 107 is appended, while one starting at
            // 105 or 103 first sends the held ones and begins a new message. Equality counts too,
            // or 105 would be listed twice. Comparing only these two ends relies on each update
            // being in ascending order itself.
            if (!pStatus->entries.empty() && !extensions.entries.empty() &&
                pStatus->entries.front().first <= extensions.entries.back().url)
                sendExtensions();
            for (const auto& [url, status] : pStatus->entries)
                extensions.entries.push_back({url, status});
            continue;
        }
        // Any other change ends the run: the extensions held so far go ahead of it, which keeps
        // the order of the change set.
        sendExtensions();
        // The chain below has no final else: a kind of change added to the variant without a
        // branch here compiles and sends nothing.
        std::visit(
            [&](const auto& c)
            {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, SiteChange::ExtensionStatus>)
                    return; // gathered above
                else if constexpr (std::is_same_v<T, SiteChange::LineStatus>)
                {
                    SLineStatusChanged changed;
                    changed.lineNumber = c.lineNumber;
                    changed.status = c.status;
                    changed.inbound = c.inbound ? 1 : 0;
                    toAll(changed);
                }
                else if constexpr (std::is_same_v<T, SiteChange::ParkSlots>)
                {
                    // One message goes out for each slot, not one for the whole set.
                    for (const auto& [slot, party] : c.slots)
                    {
                        SParkQueueStatusInfo info;
                        info.party = party;
                        info.slot = slot;
                        // A slot without a known waiting time keeps the record's defaults for both
                        // fields; sameCall is looked up only together with a time.
                        if (auto waited = c.waited.find(slot); waited != c.waited.end())
                        {
                            info.waited = waited->second;
                            info.sameCall = c.sameCall.contains(slot) ? 1 : 0;
                        }
                        toAll(info);
                    }
                }
                else if constexpr (std::is_same_v<T, SiteChange::HoldQueues>)
                {
                    CString strQueues;
                    // Extension 101 with party 7 queued and 8 held, and 102 with nobody, gives
                    // "101;7Q,8H*102;". An extension without parties is still listed, so its empty
                    // queue is told.
                    for (const auto& [extension, items] : c.queues)
                    {
                        CString strParties;
                        for (const HoldQueueItem& item : items)
                        {
                            if (!strParties.IsEmpty())
                                strParties += ",";
                            strParties.AppendFormat("%d%c", item.m_number, item.m_bQueued ? 'Q' : 'H');
                        }
                        if (!strQueues.IsEmpty())
                            strQueues += "*";
                        strQueues.AppendFormat("%d;%s", extension, strParties.GetString());
                    }
                    // How long each party has been held, in the same form: "ext;party:seconds,...".
                    CString strHeld;
                    for (const auto& [extension, items] : c.queues)
                    {
                        CString strParties;
                        for (const HoldQueueItem& item : items)
                        {
                            // The time is looked up by extension and party together, since one
                            // party may stand at several extensions. Parties without a time are
                            // skipped.
                            auto held = c.heldFor.find({extension, item.m_number});
                            if (held == c.heldFor.end())
                                continue;
                            if (!strParties.IsEmpty())
                                strParties += ",";
                            strParties.AppendFormat("%d:%d", item.m_number, static_cast<int>(held->second));
                        }
                        // Unlike in the queue text, an extension without any times is left out: if
                        // only party 8 at 101 has a time, 42 seconds, the text is "101;8:42".
                        if (strParties.IsEmpty())
                            continue;
                        if (!strHeld.IsEmpty())
                            strHeld += "*";
                        strHeld.AppendFormat("%d;%s", extension, strParties.GetString());
                    }
                    SHoldQueueStatusInfo info;
                    info.queues = strQueues;
                    info.held = strHeld;
                    toAll(info);
                }
                else if constexpr (std::is_same_v<T, SiteChange::CallerIds>)
                {
                    for (const CallerIdInfo& info : c.entries)
                    {
                        SCallerId callerId;
                        callerId.name = info.m_szLabel;
                        callerId.number = info.m_szNumber;
                        callerId.lineNumber = info.m_nPhoneID;
                        callerId.incoming = info.m_bIncoming ? 1 : 0;
                        toAll(callerId);
                    }
                }
                else if constexpr (std::is_same_v<T, SiteChange::Relationships>)
                {
                    SRelationshipStatus relations;
                    for (const RelationshipStatusTriple& triple : c.triples)
                        relations.entries.push_back({triple.party1, triple.party2, triple.callType});
                    // Sent even when there are no triples: the consoles then receive an empty
                    // list.
                    toAll(relations);
                }
                else if constexpr (std::is_same_v<T, SiteChange::CallSide>)
                {
                    SCallInfoSystem side;
                    side.status = c.status;
                    side.party = c.party;
                    side.otherParty = c.otherParty;
                    side.callType = c.callType;
                    side.duration = c.duration;
                    side.callerName = c.name;
                    side.callerNumber = c.number;
                    side.partyAgain = c.party;
                    // An empty call id leaves the field of the record at its default.
                    if (!c.callId.IsEmpty())
                        side.callId = c.callId;
                    toAll(side);
                }
                else if constexpr (std::is_same_v<T, SiteChange::CallRemoved>)
                {
                    // Only the console logged in as the party hears of it.
                    CNetUserManager* pUsers = GetUsers();
                    const long lUserId = pUsers ? pUsers->GetUserIdFromURL(c.userParty) : -1;
                    // No user manager and no console for the party both end as -1. The return
                    // leaves only this visit; the loop goes on with the next change.
                    if (lUserId == -1 || (lOnlyUser >= 0 && lUserId != lOnlyUser))
                        return;
                    PV_LOG << "RemoveMyCall: the call of " << c.userParty << " with " << c.removedParty
                           << " ended, to user " << lUserId;
                    SRemoveMyCall remove;
                    remove.otherParty = c.removedParty;
                    CNetMessage message(remove.kId);
                    Write(message, remove);
                    sendGathered();
                    SendMessageToUser(message, lUserId);
                }
                else if constexpr (std::is_same_v<T, SiteChange::PartyCalls>)
                {
                    // A console being admitted is told even that no party is in a call: from then
                    // on it shows the told calls and infers none itself.
                    if (c.entries.empty() && lOnlyUser < 0)
                        return;
                    SPartyCallStatus calls;
                    calls.entries.reserve(c.entries.size());
                    for (const SiteChange::PartyCall& record : c.entries)
                    {
                        SPartyCallStatus::Entry entry;
                        entry.party = record.party;
                        entry.role = record.role;
                        entry.otherParty = record.otherParty;
                        entry.callId = record.callId;
                        entry.parkSlot = record.parkSlot;
                        entry.seconds = record.seconds;
                        calls.entries.push_back(entry);
                    }
                    toAll(calls);
                }
            },
            change);
    }
    // The order matters: the held extensions are first turned into a message among the gathered
    // ones, and then all of those are sent. The other way round, the last run would be lost.
    sendExtensions();
    sendGathered();
}

// Sends what ParkSlots returns to every console as a change set of one, one message per slot.
// Without a site state nothing is sent.
void CNetServer::OnParkQueueStatus()
{
    PV_TRACE("CNetServer::OnParkQueueStatus");
    if (CSiteState* pSiteState = GetSiteState())
        FanOut({pSiteState->ParkSlots()});
}

// All hold queues travel in a single message, unlike the park slots and caller ids.
void CNetServer::OnHoldQueueStatus()
{
    PV_TRACE("CNetServer::OnHoldQueueStatus");
    if (CSiteState* pSiteState = GetSiteState())
        FanOut({pSiteState->HoldQueues()});
}

void CNetServer::OnCallerIDEvent()
{
    PV_TRACE("CNetServer::OnCallerIDEvent");
    if (CSiteState* pSiteState = GetSiteState())
        FanOut({pSiteState->CallerIds()});
}
