#include "NoConsoleUpdateSource.h"

#include "RuntimeRoot.h"

std::vector<std::string> CNoConsoleUpdateSource::FetchFileUpdateNames()
{
    return {"HalvendrixConsole7.31.001.exe", "HalvendrixConsole_Only_7.31.001.exe"};
}

std::string CNoConsoleUpdateSource::GetFullPathForUpdates()
{
    return RuntimeRoot::CommunicationManagerDir() + "/Updates/";
}
