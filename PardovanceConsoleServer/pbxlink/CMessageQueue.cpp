#include "CMessageQueue.h"

void CMessageQueue::AddMessage(CPVMessageRequest request)
{
    CSingleLock lock(&m_mutex, true);
    m_messages.push_back(std::move(request));
}

CPVMessageRequest CMessageQueue::GetNextMessage()
{
    CPVMessageRequest request;
    {
        CSingleLock lock(&m_mutex, true);
        if (!m_messages.empty())
        {
            request = std::move(m_messages.front());
            m_messages.pop_front();
        }
    }
    return request;
}

bool CMessageQueue::IsMessageAvailable()
{
    CSingleLock lock(&m_mutex, true);
    return !m_messages.empty();
}

void CMessageQueue::EmptyQueue()
{
    CSingleLock lock(&m_mutex, true);
    m_messages.clear();
}

size_t CMessageQueue::GetCount()
{
    CSingleLock lock(&m_mutex, true);
    return m_messages.size();
}
