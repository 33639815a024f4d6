/*
 * Forwards each call to its CComlink counterpart, comparing results with zero to give bool, so
 * that a subclass can override the whole connection.
 */
#include "ServerLink.h"

CServerLink::~CServerLink() = default;

bool CServerLink::Open(const CString& address, long port, bool quietClose)
{
    return OpenConnection(address, port, quietClose) != 0;
}

bool CServerLink::IsOpen() const
{
    return IsConnected() != 0;
}

bool CServerLink::Send(CQWDMessage& message, bool closeOnError)
{
    return SendMessageToServer(message, closeOnError) != 0;
}

void CServerLink::Close(bool quiet)
{
    CloseConnection(quiet);
}

void CServerLink::Release()
{
    CleanUp();
}
