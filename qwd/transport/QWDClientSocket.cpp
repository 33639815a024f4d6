#include "QWDClientSocket.h"

#include "Archive.h"
#include "Logger.h"
#include "QWDClient.h"

#include <cerrno>

namespace
{
// Every notification but read, and all of them.
constexpr long NOTIFY_ALL_BUT_READ = FD_ALL_EVENTS & ~FD_READ;
} // namespace

CQWDClientSocket::CQWDClientSocket(CQWDClient* pClient) : m_pClient(pClient) {}

bool CQWDClientSocket::HasEnded()
{
    char ch;
    int n = Receive(&ch, 1, MSG_PEEK);
    return n == 0 || (n == SOCKET_ERROR && GetLastError() != EWOULDBLOCK);
}

void CQWDClientSocket::OnReceive(int nErrorCode)
{
    PV_TRACE("CQWDClientSocket::OnReceive");
    try
    {
        // No second receive notification starts while this one reads.
        AsyncSelect(NOTIFY_ALL_BUT_READ);
        DWORD dwWaiting = 0;
        IOCtl(SOCKET_FIONREAD, &dwWaiting);
        // Nothing waiting but readable means the peer closed or the connection failed: the read
        // finds out which, and the connection ends instead of being polled for ever.
        if ((dwWaiting > 0 || nErrorCode != 0 || HasEnded()) && m_pClient)
            m_pClient->ProcessPendingRead(nErrorCode);
        // A read that ended the connection closed this socket: it stays silent until it is freed
        // when this notification returns.
        if (m_hSocket != INVALID_SOCKET)
            AsyncSelect(FD_ALL_EVENTS);
    }
    catch (const CArchiveException& e)
    {
        PV_LOG_ERR << "An CArchiveException was caught: " << e.m_cause;
    }
    catch (const CFileException& e)
    {
        PV_LOG_ERR << "An CFileException was caught: " << e.m_cause;
    }
    catch (...)
    {
        PV_LOG_ERR << "An unknown exception was caught";
    }
}
