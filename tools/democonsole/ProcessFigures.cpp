/*
 * Looks up one labelled number in a process's /proc status text and sums file sizes in a single
 * pass over a directory; neither function keeps state.
 */
#include "ProcessFigures.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

long ProcStatusNumber(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The label with its colon must open the line: for "Threads", a line "Threads: 12" gives 12,
    // as atol skips the white space.
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

long long FolderBytes(const std::string& folder)
{
    long long total = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (struct dirent* entry = readdir(dir))
    {
        struct stat info = {};
        if (entry->d_name[0] != '.' && stat((folder + "/" + entry->d_name).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
            total += info.st_size;
    }
    closedir(dir);
    return total;
}
