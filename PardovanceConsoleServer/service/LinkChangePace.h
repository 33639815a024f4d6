// CLinkChangePace: paces the changes of the PBX link that people ask for - the tray monitor's
// connections and disconnections, and a console administrator's Connect and Disconnect - so that
// however fast the requests come, the link is remade at most once in a spacing and the consoles hear
// of each change once. A person who disconnects and, some seconds later, connects again is never
// held back: only a connection within the spacing after the last one taken is.
//
//   - A request for a change that is under way (taken, its work not yet run to its end) joins it.
//   - A connection that finds the link made or being made, with no disconnection under way, joins
//     the link as it is.
//   - A connection asked for within the spacing after the last one taken is refused.
//   - A connection to another address than the link's is never joined to what the link is doing:
//     while a connection is under way it is refused, otherwise it is paced like another.
//   - A disconnection that finds nothing to end (no link, none being made, no reconnection) joins
//     the state the link is in. A disconnection is never refused: only what a connection (or the
//     link's own spaced reconnection) made can be ended, so the ones that do work are no more than
//     those.
//
// The owner says what the link is doing as it asks, queues the work of a taken change and tells
// the pace when that work has run (Done); a change whose work could not be queued, or that the
// asker took back before it ran, is given back: its spacing is not spent.
//
// Thread-safe; asking takes no lock but the pace's own. The clock (milliseconds of a steady clock)
// is injectable for tests.
#pragma once

#include "ServerControl.h"

#include <cstdint>
#include <functional>
#include <mutex>

class CLinkChangePace
{
public:
    using Answer = IServerControl::ERequestAnswer;
    using Clock = std::function<int64_t()>;
    enum class EChange
    {
        Connect,
        Disconnect,
    };

    explicit CLinkChangePace(Clock clock = {});

    // A connection asked for while the link is made or being made (bLinkMade) or not, with the
    // spacing in force. When refused, nWaitMs holds how long until one may be taken.
    Answer AskToConnect(bool bLinkMade, int64_t nSpacingMs, int64_t& nWaitMs);
    // A connection to another address than the one the link is made with, being made with, or that
    // the connection under way dials. When refused, nWaitMs holds how long until one may be taken
    // (at least a second while a connection is under way).
    Answer AskToConnectElsewhere(int64_t nSpacingMs, int64_t& nWaitMs);
    // A disconnection asked for while there is something to end or not.
    Answer AskToDisconnect(bool bSomethingToEnd);
    // The work of a taken change has run (bRan), or is not to run after all.
    void Done(EChange change, bool bRan);

private:
    int64_t Now();
    // Under the lock: refused (with nWaitMs) within the spacing after the last connection taken,
    // otherwise taken.
    Answer TakeConnectOutsideSpacing(int64_t nSpacingMs, int64_t& nWaitMs);

    const Clock m_clock;
    std::mutex m_mutex;
    bool m_bUnderWay[2] = {false, false};
    // The time of the last connection taken, and of the one before (given back with a change that
    // did not run).
    bool m_bConnectTaken = false;
    int64_t m_nLastConnectMs = 0;
    bool m_bConnectTakenBefore = false;
    int64_t m_nConnectBeforeMs = 0;
};
