// The console's hold-queue list: element 0 of HoldQueueStatusInfo from the Communications Manager,
// merged into the queues the console already shows.
#include "FuzzSupport.h"
#include "HoldQueueParser.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString text(std::string(reinterpret_cast<const char*>(data), size));
    HoldQueueMap before;
    ParseHoldQueueStatus(CString("201;11,202Q*202;"), before, 1000);
    HoldQueueMap after = before;
    ParseHoldQueueStatus(text, after, 2000);
    for (const auto& [extension, entries] : after)
    {
        GetNewHoldQueueEntries(before, extension, after);
        for (const HoldQueueEntry& entry : entries)
        {
            int owner = 0;
            FindHoldQueueOwner(entry.number, owner, after);
        }
    }
    HoldQueueMap one = before;
    ParseHoldQueueStatusForExtension(text, one, 201, 2000);
    return 0;
}
