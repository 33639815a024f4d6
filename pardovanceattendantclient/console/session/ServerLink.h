// The main window's link to the Communications Manager: the console protocol layer with its
// connection calls behind virtual functions, so that tests can stand in for the network.
#pragma once

#include "Comlink.h"

class CServerLink : public CComlink
{
public:
    using CComlink::CComlink;
    ~CServerLink() override;

    virtual bool Open(const CString& address, long port, bool quietClose);
    virtual bool IsOpen() const;
    virtual bool Send(CQWDMessage& message, bool closeOnError);
    // An orderly close; unless quiet the server is told first.
    virtual void Close(bool quiet);
    virtual void Release();
};
