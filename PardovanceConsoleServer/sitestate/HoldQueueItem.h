// One party in an extension's hold queue.
#pragma once

#include <cstdint>

struct HoldQueueItem
{
    int32_t m_number = 0;   // ResourceURL of the held party
    bool m_bQueued = false; // waiting in the queue (true) or held (false)
};
