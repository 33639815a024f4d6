// One console connection as the user registry (CNetUserManager) knows it.
#pragma once

#include <cstdint>
#include <string>

class CNetServerSocket;

// The kind of a console connection. TspUser and LAUser are kinds for which no connection is ever
// registered; their user lists stay empty.
enum EUserType : int32_t
{
    RegularUser = 0, // logged in
    TspUser = 1,
    LAUser = 2,
    UnknownUser = 3, // not logged in
};

class CNetUser
{
public:
    CNetUser() = default;
    CNetUser(const CNetUser&) = default;
    CNetUser& operator=(const CNetUser&) = default;
    virtual ~CNetUser() = default;

    // Two records are the same user when their ids and connections are.
    bool operator==(const CNetUser& other) const
    {
        return m_lId == other.m_lId && m_pConnection == other.m_pConnection;
    }

    long m_lId = 0; // 0: no user
    EUserType m_eUserType = UnknownUser;
    // The registry's counted reference to the connection.
    CNetServerSocket* m_pConnection = nullptr;
    // Logged in but not yet sent the PBX's initial loads.
    bool m_bPrematureConnected = false;
    // The extension text the user logged in with; empty until login.
    std::string m_strDialNumber;
    // The ResourceURL of that extension; 0 until login.
    long m_lURL = 0;
};
