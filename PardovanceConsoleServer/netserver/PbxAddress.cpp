#include "PbxAddress.h"

#include "TextUtil.h"

CString CPbxAddress::Fault() const
{
    CString fault;
    if (m_port < 1 || m_port > 65535)
        fault.Format("the port %d is not one from 1 to 65535", m_port);
    else if (m_host.IsEmpty())
        fault = "the PBX address is empty";
    else if (m_host.GetLength() > MAX_HOST_LENGTH)
        fault.Format("the PBX address is %d characters long, more than a host name's %d", m_host.GetLength(),
                     MAX_HOST_LENGTH);
    // Host names and dotted addresses are made of letters, digits, dots and hyphens; the console's
    // options page takes no other.
    else if (!IsAlphaNumDotDash(m_host))
        fault = "the PBX address holds characters that no host name or address has";
    return fault;
}

CString CPbxAddress::Text() const
{
    CString text;
    text.Format("%s:%d", m_host.GetString(), m_port);
    return text;
}

bool CPbxAddress::SameAs(const CPbxAddress& other) const
{
    return m_port == other.m_port && m_host.CompareNoCase(other.m_host) == 0;
}
