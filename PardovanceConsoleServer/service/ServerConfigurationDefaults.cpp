/*
 * Finds three settings in the configuration text by pattern search and keeps them under m_lock for
 * the getters. PopulateFromFile reads the file and hands its text to PopulateFromText, which
 * checks the values before it stores them, so a bad port number leaves the earlier settings whole.
 * SaveToFile writes nothing and reports failure.
 */
#include "ServerConfigurationDefaults.h"

#include "RuntimeRoot.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace
{
// The text of the first element of that name, trimmed; false when there is none.
bool ElementText(const std::string& text, const std::string& name, std::string& value)
{
    // The lazy group between two runs of white space does the trimming: " 8080 " yields "8080". An
    // opening tag with attributes or an element with children does not match, while an empty
    // element matches with an empty value. The name goes into the pattern unescaped, so it must
    // hold no regex characters.
    std::regex element("<" + name + R"(\s*>\s*([^<]*?)\s*</)" + name + R"(\s*>)");
    std::smatch match;
    if (!std::regex_search(text, match, element))
        return false;
    value = match[1].str();
    return true;
}

bool ParsePort(const std::string& text, int& port)
{
    // At most five digits and nothing else keeps stoi from throwing: "-1" and an empty text stop
    // here, 99999 gets through and fails the range test. On false, port is unchanged.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int value = std::stoi(text);
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}
} // namespace

bool CServerConfigurationDefaults::PopulateFromFile(const CString& fileName, CString& error)
{
    // The name is taken relative to the Communications Manager's directory.
    std::string path = RuntimeRoot::CommunicationManagerDir() + "/" + fileName.str();
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return PopulateFromText(text.str(), error);
}

bool CServerConfigurationDefaults::PopulateFromText(const std::string& text, CString& error)
{
    if (text.find("<ACSConfig") == std::string::npos)
    {
        error = "the root element is not ACSConfig";
        return false;
    }
    std::string hostIP, port, serverPort;
    int nPort = 0, nServerPort = 0;
    bool hasHost = ElementText(text, "PardovanceHostIP", hostIP);
    bool hasPort = ElementText(text, "PardovancePortNumber", port);
    bool hasServerPort = ElementText(text, "ServerPortNumber", serverPort);
    // A missing port element is accepted, but one that is present and empty is refused.
    if ((hasPort && !ParsePort(port, nPort)) || (hasServerPort && !ParsePort(serverPort, nServerPort)))
    {
        error = "a port number is not a number from 1 to 65535";
        return false;
    }
    // Nothing is refused from here on. Values whose element is missing keep what they held before.
    CSingleLock lock(&m_lock, true);
    if (hasHost)
        m_szHostIP = hostIP;
    if (hasPort)
        m_nPort = nPort;
    if (hasServerPort)
        m_nServerPort = nServerPort;
    return true;
}

void CServerConfigurationDefaults::SetServerIPs(const std::vector<CString>& addresses)
{
    CSingleLock lock(&m_lock, true);
    m_serverIPs = addresses;
}

std::vector<CString> CServerConfigurationDefaults::GetServerIPs()
{
    CSingleLock lock(&m_lock, true);
    // Returned by value, so the caller's list does not change with a later SetServerIPs.
    return m_serverIPs;
}

bool CServerConfigurationDefaults::SaveToFile(const CString&, CString& error)
{
    error = "this build has no writer for the configuration file; the file is left as it is";
    return false;
}

CString CServerConfigurationDefaults::GetHostIP()
{
    CSingleLock lock(&m_lock, true);
    return m_szHostIP;
}

int CServerConfigurationDefaults::GetPort()
{
    CSingleLock lock(&m_lock, true);
    return m_nPort;
}

int CServerConfigurationDefaults::GetServerPort()
{
    CSingleLock lock(&m_lock, true);
    return m_nServerPort;
}
