/*
 * Forwards the service's update requests to the free update-file functions and to the
 * CFileTransferManager instance, copying the name lists into vectors. InitInstance belongs before
 * the loading: without an instance, loading returns false and setting the update mode does
 * nothing.
 */
#include "ConsoleUpdateSource.h"

#include "FileTransferManager.h"
#include "UpdateFiles.h"

void CConsoleUpdateSource::InitInstance()
{
    CFileTransferManager::InitInstance();
}

std::vector<std::string> CConsoleUpdateSource::FetchFileUpdateNames()
{
    // The leading :: on the call below is needed, because the method of the same name hides the
    // free function.
    std::list<std::string> names;
    ::FetchFileUpdateNames(names);
    return {names.begin(), names.end()};
}

std::vector<std::string> CConsoleUpdateSource::GetUpdates()
{
    std::list<std::string> names;
    ::GetUpdates(names);
    return {names.begin(), names.end()};
}

std::string CConsoleUpdateSource::GetFullPathForUpdates()
{
    return ::GetFullPathForUpdates().str();
}

bool CConsoleUpdateSource::LoadFileIntoMemory(const CString& path)
{
    CFileTransferManager* manager = CFileTransferManager::Instance();
    return manager && manager->LoadFileIntoMemory(path);
}

void CConsoleUpdateSource::SetUpdateMode()
{
    if (CFileTransferManager* manager = CFileTransferManager::Instance())
        manager->SetUpdateMode();
}
