// The outgoing requests to the PBX, first in first out, under one lock. Any thread adds; the listen
// thread takes.
#pragma once

#include "CPVMessageRequest.h"
#include "Sync.h"

#include <deque>

class CMessageQueue
{
public:
    void AddMessage(CPVMessageRequest request);
    // Removes and returns the front request; a default request when the queue is empty.
    CPVMessageRequest GetNextMessage();
    bool IsMessageAvailable();
    void EmptyQueue();
    size_t GetCount();

private:
    CMutex m_mutex;
    std::deque<CPVMessageRequest> m_messages;
};
