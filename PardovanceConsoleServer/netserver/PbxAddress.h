// CPbxAddress: the PBX address that a connection dials - a host (a dotted IPv4 address or a host
// name) and a TCP port - as a console's administrator names it in a connection request. It says
// whether such an address can be valid at all before anything is changed for it, and whether two
// name the same PBX (host names compare without regard to case).
#pragma once

#include "CString.h"

class CPbxAddress
{
public:
    // The longest host name the DNS carries.
    static constexpr int MAX_HOST_LENGTH = 253;

    CPbxAddress() = default;
    CPbxAddress(const CString& host, int port) : m_host(host), m_port(port) {}

    const CString& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }

    // Empty when the address can be valid; otherwise why it cannot, in plain words, without the
    // host itself (it may be long or hold anything).
    CString Fault() const;
    bool IsUsable() const { return Fault().IsEmpty(); }

    // "host:port", for the log; only for an address that can be valid.
    CString Text() const;

    bool SameAs(const CPbxAddress& other) const;

private:
    CString m_host;
    int m_port = 0;
};
