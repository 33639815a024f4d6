/*
 * Builds two texts about the system once, at construction, and hands out copies on request.
 * DetectVersion gathers the os-release text and the uname record, and Describe turns them into a
 * name and a kernel line without touching the system itself.
 */
#include "SystemInfo.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/utsname.h>

namespace
{
// The KEY=value pairs of an os-release text; values may be quoted.
std::map<std::string, std::string> ParseOsRelease(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // Cuts at the first "=", so a value may contain more of them.
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        std::string raw = line.substr(equals + 1);
        std::string value;
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\''))
        {
            char quote = raw[0];
            for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i)
            {
                // Inside double quotes a backslash makes the next character literal, so an escaped
                // quote does not end the value. Single-quoted values keep their backslashes.
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value += raw[i];
            }
        }
        else
            value = raw;
        values[key] = value;
    }
    return values;
}

// A file that cannot be opened reads as empty text, which DetectVersion takes as the cue to try
// the second path.
std::string ReadFile(const char* path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
} // namespace

CSystemInfo::CSystemInfo()
{
    DetectVersion();
}

void CSystemInfo::Describe(const std::string& osRelease, const struct utsname* kernel, std::string& name,
                           std::string& servicePack)
{
    auto values = ParseOsRelease(osRelease);
    // Looking up a missing key yields an empty string, so absent and empty values fall through
    // alike: PRETTY_NAME, then NAME with VERSION, then the kernel's name.
    name = values["PRETTY_NAME"];
    if (name.empty() && !values["NAME"].empty())
        name = values["NAME"] + (values["VERSION"].empty() ? "" : " " + values["VERSION"]);
    if (name.empty() && kernel)
        name = kernel->sysname;
    if (name.empty())
        name = "Unknown";
    servicePack.clear();
    if (kernel)
        servicePack = std::string(kernel->sysname) + " " + kernel->release + " " + kernel->machine +
                      " (Build " + kernel->version + ")\n";
}

BOOL CSystemInfo::DetectVersion()
{
    std::string osRelease = ReadFile("/etc/os-release");
    if (osRelease.empty())
        osRelease = ReadFile("/usr/lib/os-release");
    struct utsname kernel;
    bool known = uname(&kernel) == 0;
    std::string servicePack;
    Describe(osRelease, known ? &kernel : nullptr, m_strName, servicePack);
    memset(m_szServicePack, 0, sizeof m_szServicePack);
    // Text of 128 bytes or more is cut to 126 and given back its newline, making 127, so the last
    // zeroed byte remains as the terminating NUL.
    if (servicePack.size() >= sizeof m_szServicePack)
        servicePack = servicePack.substr(0, sizeof m_szServicePack - 2) + "\n";
    memcpy(m_szServicePack, servicePack.data(), servicePack.size());
    return known ? TRUE : FALSE;
}

CString CSystemInfo::GetWindowsVersionName() const
{
    return CString(m_strName);
}

void CSystemInfo::GetServicePackInfo(char* buffer) const
{
    if (!buffer)
        return;
    memcpy(buffer, m_szServicePack, strlen(m_szServicePack) + 1);
}
