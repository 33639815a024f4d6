/*
 * Supplies the site that the dialog tests run against and answers two name lookups. Constructing
 * the host runs FillDirectory, which passes one load message for each kind of party to the
 * directory, so a fresh host already has its extensions, groups and mailbox. The parked line is
 * not part of the directory: its caller is fixed here and switched by lineCallerKnown.
 */
#include "FakeConsoleHost.h"

using namespace ConsoleProtocol;

void FillDirectory(CSiteDirectory& directory)
{
    SInitialExtensionLoad locals;
    // The first value is the URL that lookups take and the last is the number shown, so 11001 is
    // extension 201.
    locals.entries = {{11001, "", "Anna Lindqvist", 2, "201"},
                      {11002, "", "Reception", 2, "202"},
                      {11003, "", "Warehouse", 7, "203"},
                      {11004, "", "Spare", 12, "204"}};
    directory.Load(locals);
    SInitialRemoteExtensionLoad remotes;
    remotes.entries = {{301, "Branch Office", "21001"}};
    directory.Load(remotes);
    SInitialRingGroupLoad ringGroups;
    ringGroups.entries = {{401, "Sales", "30000"}, {402, "Support", "30001"}};
    directory.Load(ringGroups);
    SInitialGeneralMailboxLoad mailboxes;
    mailboxes.entries = {{501, "Main Mailbox", "41000"}};
    directory.Load(mailboxes);
    SInitialHuntGroupLoad huntGroups;
    huntGroups.entries = {{81, "Lines 1-4", "81"}, {82, "Lines 5-8", "82"}, {9, "All lines", "9"}};
    directory.Load(huntGroups);
}

CFakeConsoleHost::CFakeConsoleHost()
{
    FillDirectory(directory);
}

CString CFakeConsoleHost::GetExtensionName(int nURL) const
{
    // An unknown URL gives an empty string, not an error.
    const CSiteDirectory::ExtensionEntry* entry = directory.FindExtension(nURL);
    return entry ? entry->userName : CString();
}

bool CFakeConsoleHost::GetParkedLineName(int nLine, CString& name, CString& number) const
{
    // On false, name and number keep whatever the caller had in them.
    if (nLine != 11 || !lineCallerKnown)
        return false;
    name = "Jonas Berg";
    number = "5551234";
    return true;
}
