// "ACSSoftwareSupport.xml": the console versions the Communications Manager accepts. Three lists
// of versions, "ACClient" (consoles), "ACTSP" and "ACLineAppearance" (kept and written back, never
// consulted). In each version entry -1 means "any".
//
// The file lives in the Communications Manager's folder. Reading appends the file's entries to
// the lists; a missing file is first written with the lists as they are (normally three empty
// sections). A file that cannot be parsed, or whose root element is not "ACSSoftwareSupport",
// throws and leaves the lists as they were. Writing replaces the file as a whole.
#pragma once

#include "CString.h"

#include <vector>

class CPVSoftwareSupportException
{
public:
    explicit CPVSoftwareSupportException(const CString& message) : m_szMessage(message) {}
    CString GetMessage() const { return m_szMessage; }

private:
    CString m_szMessage;
};

struct CPVSwVersion
{
    int m_nVersion = -1;
    int m_nRevision = -1;
    int m_nBuild = -1;

    friend bool operator==(const CPVSwVersion&, const CPVSwVersion&) = default;
};

class CPVSoftwareSupportConfig
{
public:
    CPVSoftwareSupportConfig() = default;

    // Throws CPVSoftwareSupportException.
    bool PopulateFromFile(const CString& fileName);
    void SaveToFile(const CString& fileName);
    void SaveToString(CString& out) const;
    // True when an entry of the console list matches: each field equal or -1.
    bool SupportsACCVersion(int version, int revision, int build) const;

    // A console's version text "%d.%d.%d" as three numbers, missing parts 0.
    static void ParseVersionText(const CString& text, int& version, int& revision, int& build);

    std::vector<CPVSwVersion> m_clientVersions;         // "ACClient"
    std::vector<CPVSwVersion> m_tspVersions;            // "ACTSP"
    std::vector<CPVSwVersion> m_lineAppearanceVersions; // "ACLineAppearance"
};
