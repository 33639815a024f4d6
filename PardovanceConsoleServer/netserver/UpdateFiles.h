// The console installers in the "Updates" folder of the Communications Manager's folder: the
// folder, the installer names this version accepts, the installers present, and the file name of a
// path.
#pragma once

#include "CString.h"

#include <list>
#include <string>

// The "Updates" folder with a trailing "/", or "" when no installation folder is recorded.
CString GetFullPathForUpdates();
// The accepted installer names, in order of preference: "HalvendrixConsole7.31.001.deb" and
// "HalvendrixConsole_Only_7.31.001.deb" for this version.
void FetchFileUpdateNames(std::list<std::string>& names);
// The names of the files in the "Updates" folder that match "HalvendrixConsole*.deb"
// (in any letter case), in listing order. Without an "Updates" folder there are none.
void GetUpdates(std::list<std::string>& names);
// The text after the last "/" of the path (searched down to its second character); "" when
// there is none.
CString GetFileNameFromPath(const CString& path);
