// A description of the operating system for the start-up lines of the log
// ("System info (Version): " and "System info (SP Info): ").
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>

struct utsname;

class CSystemInfo
{
public:
    CSystemInfo(); // detects at once
    virtual ~CSystemInfo() = default;

    // Reads /etc/os-release (or /usr/lib/os-release) and uname; FALSE when the kernel cannot be
    // described (the name is then "Unknown" and the second text empty).
    BOOL DetectVersion();
    // The distribution's name, for example "Debian GNU/Linux 12 (bookworm)".
    CString GetWindowsVersionName() const;
    // Copies the kernel text with its NUL into buffer (which must hold 128 characters), for
    // example "Linux 6.1.0-18-amd64 x86_64 (Build #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1)\n";
    // nothing when buffer is null.
    void GetServicePackInfo(char* buffer) const;

    // The two texts for an os-release text and a uname record (null: unknown kernel).
    static void Describe(const std::string& osRelease, const struct utsname* kernel, std::string& name,
                         std::string& servicePack);

private:
    std::string m_strName = "Unknown";
    char m_szServicePack[128] = {};
};
