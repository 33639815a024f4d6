// The parts of the Communications Manager program: the server configuration, the console
// installer store and the DNS-SD advertisement in their full forms; the console connection server
// and the system support in the forms the service library has.
//
// HALVENDRIX_PBX_SEARCH_MS in the environment limits the DNS-SD search for the PBX that reading
// the configuration makes (30000 ms when unset), for test sites without a PBX advertisement.
// HALVENDRIX_PBX_RETRY_MS ("first,longest" in milliseconds) shortens the spacing of the attempts
// to reach the PBX again (5000,60000 when unset), for test sites whose PBX goes down.
// HALVENDRIX_PBX_PROVEN_MS sets how long a link holds to prove itself (20000 when unset): one lost
// sooner is a failed attempt, spaced; 0 takes every link that came up as proven.
// HALVENDRIX_SAME_CALL_MS sets the longest return of the PBX link after which a call still tied to
// the same parties goes on as the same call (CSiteState::kSameCallBoundMs when unset).
#pragma once

#include "ServiceParts.h"

CServerServiceParts MakeCommunicationManagerParts();
