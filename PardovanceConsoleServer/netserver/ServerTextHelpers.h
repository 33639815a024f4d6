// Small functions of the console connection server: the kind of a PBX line, and the joined texts
// of lists and hold queues.
#pragma once

#include "HoldQueueItem.h"

#include <list>
#include <string>
#include <vector>

// ELineKind of a line number: 0 analog, 1 VoIP, 2 PRI, -1 for no line.
int GetLineType(int line);
// The texts joined; the separator stands before an element only when the text built so far is not
// empty.
std::string JoinStrings(const std::list<std::string>& texts, const std::string& separator);
// Each held party as its number with "Q" (queued) or "H" (held), joined like JoinStrings.
std::string JoinHoldQueueEntries(const std::vector<HoldQueueItem>& items, const std::string& separator);
