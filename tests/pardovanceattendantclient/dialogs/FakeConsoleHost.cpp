#include "FakeConsoleHost.h"

void FillDirectory(CComlink& link)
{
    auto local = [&](int url, const char* name, const char* number, int status)
    {
        CComlink::ExtensionEntry e;
        e.nExtensionURL = url;
        e.userName = name;
        e.displayNumber = number;
        e.nStatus = status;
        link.m_extensions.push_back(e);
    };
    local(11001, "Anna Lindqvist", "201", 2);
    local(11002, "Reception", "202", 2);
    local(11003, "Warehouse", "203", 7);
    local(11004, "Spare", "204", 12);
    auto resource = [](int number, const char* name, const char* url)
    {
        CComlink::ResourceEntry e;
        e.nNumber = number;
        e.szName = name;
        e.szURL = url;
        return e;
    };
    link.m_remoteExtensions.push_back(resource(301, "Branch Office", "21001"));
    link.m_ringGroups.push_back(resource(401, "Sales", "30000"));
    link.m_ringGroups.push_back(resource(402, "Support", "30001"));
    link.m_generalMailboxes.push_back(resource(501, "Main Mailbox", "41000"));
    link.m_huntGroups.push_back(resource(81, "Lines 1-4", "81"));
    link.m_huntGroups.push_back(resource(82, "Lines 5-8", "82"));
    link.m_huntGroups.push_back(resource(9, "All lines", "9"));
}

CFakeConsoleHost::CFakeConsoleHost() : link(std::make_unique<CComlink>(nullptr))
{
    FillDirectory(*link);
}

CString CFakeConsoleHost::GetExtensionName(int nURL) const
{
    for (const auto& e : link->m_extensions)
        if (e.nExtensionURL == nURL)
            return e.userName;
    return CString();
}

bool CFakeConsoleHost::GetParkedLineName(int nLine, CString& name, CString& number) const
{
    if (nLine != 11)
        return false;
    name = "Jonas Berg";
    number = "5551234";
    return true;
}
