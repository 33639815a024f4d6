/*
 * Answers with two fixed installer names and the Updates directory under the Communications
 * Manager's directory.
 */
#include "NoConsoleUpdateSource.h"

#include "RuntimeRoot.h"

std::vector<std::string> CNoConsoleUpdateSource::FetchFileUpdateNames()
{
    return {"HalvendrixConsole7.31.001.deb", "HalvendrixConsole_Only_7.31.001.deb"};
}

std::string CNoConsoleUpdateSource::GetFullPathForUpdates()
{
    return RuntimeRoot::CommunicationManagerDir() + "/Updates/";
}
