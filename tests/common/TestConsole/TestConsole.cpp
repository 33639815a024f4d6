/*
 * Keeps a CQWDClient on a thread of its own and lets a test use it from another. RunOnThread
 * queues calls to the client, and Run carries them out between rounds of the message pump. What
 * the client reports comes back through CClient into m_messages and m_disconnect, guarded by
 * m_mutex and announced on m_changed. The call queue has a separate mutex, so a test waiting for a
 * message does not block it.
 */
#include "TestConsole.h"

#include "QWDClient.h"
#include "QWDMessagePump.h"

#include <chrono>
#include <future>

class CTestConsole::CClient : public CQWDClient
{
public:
    explicit CClient(CTestConsole& owner) : m_owner(owner) {}
    ~CClient() override
    {
        // Closed here rather than left to the base destructor, because by then the overrides below
        // are gone and a notification could no longer reach the owner.
        CloseConnection(true);
        CleanUp();
    }
    void OnMessage(CQWDMessage& message) override { m_owner.OnMessage(message); }
    void OnDisconnect(QWDClientDisconnection eReason) override { m_owner.OnDisconnect(eReason); }

private:
    CTestConsole& m_owner;
};

CTestConsole::CTestConsole()
{
    // The thread has to run before the first RunOnThread, which would otherwise wait for ever. The
    // client is made on the same thread that later uses and destroys it.
    m_thread = std::thread(&CTestConsole::Run, this);
    RunOnThread([this] { m_pClient = std::make_unique<CClient>(*this); });
}

CTestConsole::~CTestConsole()
{
    // The client goes while the loop still runs. Were m_bStop set first, the loop could end with
    // this call still queued, and the wait for it would not return.
    RunOnThread([this] { m_pClient.reset(); });
    m_bStop = true;
    m_thread.join();
}

void CTestConsole::Run()
{
    while (!m_bStop.load())
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(m_callsMutex);
            // Takes the whole queue and releases the lock before the calls run, so other threads
            // can queue more meanwhile; those run in the next round.
            calls.swap(m_calls);
        }
        for (auto& call : calls)
            call();
        QWDPumpMessages(2);
    }
}

// Waiting until the call is done is what allows the queued lambda to hold references to this
// function's locals. It must not be used on the console's own thread, which would wait for a call
// that only it can run.
void CTestConsole::RunOnThread(std::function<void()> call)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_calls.push_back(
            [&call, &done]
            {
                call();
                done.set_value();
            });
    }
    finished.wait();
}

bool CTestConsole::Connect(int port, const std::string& address)
{
    bool bConnected = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Forgets how the previous connection ended, so that WaitForDisconnect speaks of the new
        // one. Messages and m_nNext are kept across connections.
        m_disconnect.reset();
    }
    RunOnThread(
        [&]
        {
            m_pClient->SetTimeouts(5000, 5000);
            bConnected = m_pClient->OpenConnection(CString(address), port, true) != 0;
        });
    return bConnected;
}

void CTestConsole::Close(bool bQuiet)
{
    RunOnThread([&] { m_pClient->CloseConnection(bQuiet); });
}

bool CTestConsole::IsConnected()
{
    bool bConnected = false;
    RunOnThread([&] { bConnected = m_pClient->IsConnected() != 0; });
    return bConnected;
}

bool CTestConsole::Send(const CQWDMessage& message)
{
    bool bSent = false;
    RunOnThread(
        [&]
        {
            CQWDMessage copy(message);
            bSent = m_pClient->SendMessageToServer(copy, true) != 0;
        });
    return bSent;
}

// True means only that the request was sent; the server's answer has to be waited for separately.
bool CTestConsole::Join(const std::string& version, const std::string& extension, const std::string& password)
{
    ConsoleProtocol::SUserJoin join;
    join.version = version;
    join.extension = extension;
    join.password = password;
    return SendRecord(join);
}

void CTestConsole::OnMessage(const CQWDMessage& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(message);
    m_changed.notify_all();
}

void CTestConsole::OnDisconnect(QWDClientDisconnection reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disconnect = reason;
    m_changed.notify_all();
}

bool CTestConsole::WaitForMessage(long lId, CQWDMessage* pMessage, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t nFound = 0;
    bool bFound = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&]
                                     {
                                         // Messages that arrived before the wait count too, from
                                         // m_nNext on. With ids 3, 4, 3 a wait for 4 takes index
                                         // 1, and a second wait for 4 needs a new message.
                                         for (size_t i = m_nNext; i < m_messages.size(); ++i)
                                             if (m_messages[i].GetId() == lId)
                                             {
                                                 nFound = i;
                                                 return true;
                                             }
                                         return false;
                                     });
    if (!bFound)
        return false;
    if (pMessage)
        *pMessage = m_messages[nFound];
    m_nNext = nFound + 1;
    return true;
}

bool CTestConsole::NoMessage(long lId, int timeMs)
{
    // Success takes the whole time. A message that does come is taken, so a later wait will not
    // find it again.
    return !WaitForMessage(lId, nullptr, timeMs);
}

bool CTestConsole::WaitForCount(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts all messages since the console was made, including those earlier waits took, so n is
    // a total and not a number of new ones.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_messages.size() >= n; });
}

bool CTestConsole::WaitForDisconnect(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_disconnect.has_value(); });
}

std::optional<QWDClientDisconnection> CTestConsole::GetDisconnectReason()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disconnect;
}

std::vector<CQWDMessage> CTestConsole::Messages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<long> CTestConsole::ReceivedIds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<long> ids;
    for (const CQWDMessage& message : m_messages)
        ids.push_back(message.GetId());
    return ids;
}
