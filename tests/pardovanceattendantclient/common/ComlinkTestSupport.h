// The console's protocol layer under test on this thread: an owner that records what the layer
// hands it (and keeps the status records in its directory, as the console's site model does), a
// layer that closes its connection when it goes, and a wait that pumps the transport's and this
// thread's messages.
#pragma once

#include "Comlink.h"
#include "DirectoryComlinkOwner.h"
#include "MessageRouting.h"
#include "QWDMessagePump.h"

#include <algorithm>
#include <chrono>
#include <vector>

class CRecordingComlinkOwner : public CDirectoryComlinkOwner
{
public:
    LRESULT LoadInitialDataFromComlink(WPARAM, LPARAM) override
    {
        m_bLoaded = true;
        return 0;
    }
    void OnServerMessage(const CQWDMessage& message, const SLinkReadRecord& read) override
    {
        m_received.push_back(message.GetId());
        ApplyStatus(read);
    }
    bool Received(long id) const
    {
        return std::find(m_received.begin(), m_received.end(), id) != m_received.end();
    }

    std::vector<long> m_received;
};

class CTestComlink : public CComlink
{
public:
    using CComlink::CComlink;
    ~CTestComlink() override
    {
        CloseConnection(true);
        CleanUp();
    }
    void OnDisconnect(QWDClientDisconnection reason) override
    {
        CComlink::OnDisconnect(reason);
        m_disconnects.push_back(reason);
    }
    std::vector<QWDClientDisconnection> m_disconnects;
};

template <class Condition> bool PumpComlinkUntil(Condition condition, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QWDPumpMessages(20);
        PumpMessages(0);
    }
    return true;
}
