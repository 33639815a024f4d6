// What root puts into a folder that another account may write (the service's "Data" folder and its
// "Updates"): nothing there is reached by a path that account could turn. The folder is opened once
// (a link in its place is refused) and every step works relative to that descriptor: a file or
// folder is created exclusively and without following a link (a name already there, link or not,
// is left alone), and its owner and mode are set on the descriptor of what was created, so an
// account that swaps a name in between changes only what it swapped. A file of an older layout
// moves in as a new file: a copy made beside it, with its owner and mode, then moved in without
// replacing anything, so no link or descriptor that another account kept reaches what arrives.
// Only a file that no other account could have written moves in (MoveInRules): its owner one of
// those trusted, no second link, no write access for other accounts or for a group other than
// those trusted, no access list of its own; and, as its rules say, no larger than a bound and of
// a content they accept. Anything else is set aside, left where it is.
//
// The packages' installation scripts reach these steps through `siteconfig` (as root).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <sys/types.h>
#include <vector>

namespace RootPlacement
{
// A mode that keeps the one the file has (a new file or folder then stays root's alone).
constexpr mode_t kKeepMode = 010000;

// Owner, group and mode of what is placed; -1 keeps the owner or the group.
struct Owner
{
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    mode_t mode = 0600;
};

enum class Result
{
    Done,
    Exists,   // the name is already there: left alone
    SetAside, // the file to move is another account's or has other links: left where it is, unread
    Failed,
};

// "user:group" with either part "-" (kept) and an octal mode or "-" (kept); false with why.
bool ParseOwner(const std::string& account, const std::string& mode, Owner& owner, std::string& why);

// Called once the new file or folder exists, before its owner and mode are set (tests swap the
// name then).
using CreatedHook = std::function<void()>;

// Creates the file `name` in `folder` with the content of the file `source`.
Result MakeFile(const std::string& folder, const std::string& name, const std::string& source, const Owner& owner,
                std::string& why, const CreatedHook& created = {});
// Creates the folder `name` in `folder`.
Result MakeFolder(const std::string& folder, const std::string& name, const Owner& owner, std::string& why,
                  const CreatedHook& created = {});
// What a file of an older layout must be to move in.
struct MoveInRules
{
    // The accounts whose file may move in (root's, the service's).
    std::vector<uid_t> owners;
    // The groups whose members may have written the file all the same (root's, the
    // administrators'): write access for any other group, or for every account, means that
    // anybody of them may have written what it holds.
    std::vector<gid_t> writers;
    // The largest file that moves in; a larger one is never read.
    uint64_t nMaxBytes = std::numeric_limits<uint64_t>::max();
    // Judges the whole content before it moves in (none: any content); false, with why, sets
    // the file aside.
    std::function<bool(const std::string& content, std::string& why)> accepts;
};

// Moves the plain file `source` into `folder` as `name` with the owner and mode given ("-" takes
// the file's own), never replacing a name already there. The folder `source` lies in must be this
// account's alone (no other may make, rename or remove a name in it). A file that the rules do not
// let in (another account's, one with a second link, one another group or every account may
// write or that has an access list, one larger than their bound) is set aside without its content
// being read; one whose content they do not accept is set aside after it was read.
Result MoveIn(const std::string& source, const std::string& folder, const std::string& name,
              const Owner& owner, const MoveInRules& rules, std::string& why);
} // namespace RootPlacement
