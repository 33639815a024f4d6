// A console's commands to the PBX, as the console server hands them on. Each one is queued for the
// PBX and returns at once: true when it was queued, false when it was refused (the link is not up,
// the console is over its pace or its share of the link's queue; each refusal is logged by the link).
//
// nConsole is the user on whose behalf the command goes (the same for every login of one
// extension): the link's queue gives every user its turn, its share, its pace and its lines in the
// log. Numbers and texts were checked where the console's request
// was read.
#pragma once

#include "DialText.h"

#include <cstddef>
#include <cstdint>

class ICallCommands
{
public:
    virtual ~ICallCommands() = default;

    virtual bool Dial(uint64_t nConsole, int extension, const CDialText& number, bool external) = 0;
    virtual bool Flash(uint64_t nConsole, int extension, int digit) = 0;
    virtual bool Hangup(uint64_t nConsole, int extension) = 0;
    virtual bool Pickup(uint64_t nConsole, int extension, int party) = 0;
    virtual bool BlindTransfer(uint64_t nConsole, int extension, const CDialText& target) = 0;
    virtual bool Park(uint64_t nConsole, int extension) = 0;
    virtual bool Redirect(uint64_t nConsole, int extension, const CDialText& target) = 0;
    virtual bool Unpark(uint64_t nConsole, int extension, int party) = 0;
    virtual bool TransferParked(uint64_t nConsole, int target, int parkSlot) = 0;
    virtual bool Forward(uint64_t nConsole, int source, int target) = 0;
    // Restarts the PBX; the link closes once the command is written.
    virtual bool ResetBox(uint64_t nConsole) = 0;

    // A command of the user refused before it is read, when the user is over its pace (counted and
    // logged as a refusal by the link); false when within the pace.
    virtual bool RefuseOverPace(uint64_t /*nConsole*/) { return false; }
    // Forgets the user's commands that still wait for the PBX; how many.
    virtual size_t DropCommands(uint64_t /*nConsole*/) { return 0; }
};
