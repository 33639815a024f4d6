// The socket of a CQWDClient connection: forwards its receive notifications to the client.
#pragma once

#include "QWDExport.h"
#include "Socket.h"

class CQWDClient;

class QWD_API CQWDClientSocket : public CSocket
{
public:
    explicit CQWDClientSocket(CQWDClient* pClient);

    // The client that owns the socket (not owned); null once the client has let go of it.
    CQWDClient* m_pClient;

protected:
    void OnReceive(int nErrorCode) override;

private:
    // True when the stream has ended or failed, so that a read will say how.
    bool HasEnded();
};
