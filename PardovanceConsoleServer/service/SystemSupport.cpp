#include "SystemSupport.h"

#include "CrashDump.h"
#include "SystemInfo.h"

void CSystemSupport::InstallCrashFilter(bool quiet)
{
    // Quiet first, so that no crash of the service ever shows a message.
    SetCrashDumpQuiet(quiet);
    InstallCrashExceptionFilter();
}

void CSystemSupport::DescribeSystem(CString& version, CString& servicePack)
{
    CSystemInfo info;
    char text[128] = {};
    info.GetServicePackInfo(text);
    version = info.GetWindowsVersionName();
    servicePack = text;
}
