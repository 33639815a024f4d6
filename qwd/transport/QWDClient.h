// The client end of the console protocol. A program derives from CQWDClient, implements OnMessage
// and OnDisconnect, opens a connection to the Communications Manager and sends and receives
// CQWDMessage values. The client answers the transport messages itself and reports the end of a
// connection once, with its reason.
//
// Everything runs on the thread that opened the connection, except a repeated send
// (StartRepeatedSend), which has a thread of its own. The socket's notifications reach the
// opening thread through its message queue, so that thread must run this library's messages
// (QWDMessagePump.h). Connecting and sending wait at most their time-outs; receiving never waits:
// the bytes that have arrived are decoded, and a message that has not fully arrived waits for the
// next notification. Anything the server sends that cannot be decoded, or that is over the limits
// of WireCodec.h, ends the connection with QWDDisconnectReceiveError.
#pragma once

#include "CString.h"
#include "QWDExport.h"
#include "QWDMessage.h"
#include "QWDMessageIDs.h"
#include "WinTypes.h"
#include "WireCodec.h"

#include <cstdint>
#include <functional>
#include <memory>

class CArchive;
class CQWDClientSocket;
class CSocketFile;

class QWD_API CQWDClient
{
public:
    CQWDClient();
    // Releases what a connection still holds (without OnDisconnect); owners close first.
    virtual ~CQWDClient();

    // Every received message but the transport ids -1, -2, -3 and -5. The message object is
    // reused for the next message: copy what you keep.
    virtual void OnMessage(CQWDMessage& message) = 0;
    // The connection has ended and its objects are released.
    virtual void OnDisconnect(QWDClientDisconnection eReason) = 0;

    int IsConnected() const;
    // Closes any earlier connection (quietly or not), connects and returns TRUE when the new
    // connection is ready.
    int OpenConnection(const CString& strAddress, long lPort, bool bQuiet);
    // An orderly close: unless quiet, the server is told first with QWDClientDisconnect.
    void CloseConnection(bool bQuiet);
    // Writes the message (with the trailer) and sends it; TRUE when the socket took every byte.
    int SendMessageToServer(CQWDMessage& message, bool bCloseOnError);
    // Sends QWDPingServer with the current tick count.
    int PingServer();
    // Releases the connection's objects, once per connection.
    void CleanUp();
    // The local address (dotted text) and port of the connection.
    int GetIpAndPort(CString& strAddress, long& lPort) const;
    // The logged-on user and the host's DNS domain.
    bool GetAuthenticatedUserAndDomain(CString& strUser, CString& strDomain);

    // Sends the message again every dwPeriodMs, from a thread of its own, so that a program with
    // nothing else to do sleeps between the sends. The first send is one period from now. A period
    // that finds no connection, or a send that fails, ends the sends and calls onFailure on that
    // thread; when it returns false (the failure could not be handed over) it is called again a
    // period later. A new call replaces the repetition; StopRepeatedSend (never from onFailure) and
    // the client's end stop it.
    void StartRepeatedSend(CQWDMessage& message, DWORD dwPeriodMs, std::function<bool()> onFailure);
    void StopRepeatedSend();

    // Time-outs in milliseconds for the next connections: connecting (default 15000) and sending
    // one message (default 60000). A send that times out is a send error.
    void SetTimeouts(DWORD dwConnectMs, DWORD dwSendMs);

protected:
    // The round-trip time in milliseconds of a QWDPingServer message.
    virtual void OnPing(long lMilliseconds);
    // The millisecond tick count pings carry (GetTickCount).
    virtual DWORD GetPingTickCount() const;

private:
    friend class CQWDClientSocket;

    CQWDClient(const CQWDClient&) = delete;
    CQWDClient& operator=(const CQWDClient&) = delete;

    void ProcessPendingRead(long lErrorCode);
    void TranslateMessage(CQWDMessage& message);
    void CloseConnection(QWDClientDisconnection eReason);
    // Ends the connection after a failed read.
    void FailReceive();

    // What the threads that send share: the connection's bytes go out one message at a time.
    struct SSending;
    std::unique_ptr<SSending> m_pSending;

    bool m_bCleanedUp = false;
    CQWDClientSocket* m_pSocket = nullptr;
    CSocketFile* m_pFile = nullptr;
    CArchive* m_pArchiveIn = nullptr;
    CArchive* m_pArchiveOut = nullptr;

    CWireMessageScanner m_scanner{false};
    uint64_t m_nConnection = 0;
    std::shared_ptr<bool> m_pAlive;
    DWORD m_dwConnectTimeout = 15000;
    DWORD m_dwSendTimeout = 60000;
};
