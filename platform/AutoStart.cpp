/*
 * Switches the console's start at log-on by writing, hiding or removing desktop entries in a user
 * folder and a machine-wide folder. Enable has EntryText build the entry and WriteEntry store it
 * through WriteFileAtomically; Disable removes entries, or writes kHiddenEntry over the user's one
 * when a machine-wide entry remains. The files are the only state, so IsEnabled reads them afresh
 * on each call. All of them follow one precedence: a user entry, if there is one, decides alone.
 */
#include "AutoStart.h"

#include "AtomicFile.h"
#include "RuntimeRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace AutoStart
{
namespace
{
// The Hidden line must keep a spelling that EntryStarts recognises, or IsEnabled would report a
// switched-off entry as on.
constexpr const char* kHiddenEntry = "[Desktop Entry]\nType=Application\nName=Halvendrix Console\nHidden=true\n";

std::string UserEntry()
{
    return UserFolder() + "/" + kEntryFileName;
}

std::string MachineEntry()
{
    return MachineFolder() + "/" + kEntryFileName;
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// An entry that is there and not hidden starts the program.
bool EntryStarts(const std::string& path)
{
    // A file that cannot be opened yields no lines and so counts as one that starts the program;
    // callers test Exists first.
    std::ifstream in(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Each group header resets the flag, so a Hidden line in another group of the file has no
        // effect.
        if (!line.empty() && line.front() == '[')
            inGroup = line == "[Desktop Entry]";
        else if (inGroup && (line == "Hidden=true" || line == "Hidden = true"))
            return false;
    }
    return true;
}

// The nearest folder of the path that exists.
std::string NearestExisting(std::string path)
{
    // Cuts one component per round: if only "/srv/r" exists, "/srv/r/etc/xdg/autostart" takes
    // three cuts to reach it. The root ends the walk.
    while (!path.empty() && !Exists(path))
    {
        size_t slash = path.find_last_of('/');
        path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return path.empty() ? std::string("/") : path;
}

// Writes the text as the file, through a temporary file in the same folder.
bool WriteEntry(const std::string& folder, const std::string& text, std::string& error)
{
    if (!RuntimeRoot::EnsureDirectory(folder, 0755))
    {
        error = "the folder " + folder + " could not be created: " + std::strerror(errno);
        return false;
    }
    const std::string path = folder + "/" + kEntryFileName;
    std::string reason;
    CAtomicWriteOptions options;
    // The entry belongs to the desktop, so the group change that is on by default is switched off;
    // 0644 lets every user's session read it.
    options.productGroup = false;
    if (WriteFileAtomically(path, text, 0644, reason, options))
        return true;
    error = path + " could not be written: " + reason;
    return false;
}

bool RemoveEntry(const std::string& path, std::string& error)
{
    // An entry that is already absent counts as removed, so callers need not check for it first.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    error = path + " could not be removed: " + std::strerror(errno);
    return false;
}
} // namespace

std::string UserFolder()
{
    const std::string config = RuntimeRoot::UserFolder("XDG_CONFIG_HOME", ".config");
    return (config.empty() ? std::string("/tmp/.config") : config) + "/autostart";
}

std::string MachineFolder()
{
    return RuntimeRoot::Path("etc/xdg/autostart");
}

bool MayWriteMachineWide()
{
    // Creating a file or folder needs both write and search permission on the parent, hence the
    // two flags. Testing the nearest existing folder answers for folders not yet made.
    return ::access(NearestExisting(MachineFolder()).c_str(), W_OK | X_OK) == 0;
}

bool IsEnabled()
{
    // A visible user entry gives true and a hidden one false, without a look at the machine-wide
    // entry.
    if (Exists(UserEntry()))
        return EntryStarts(UserEntry());
    return Exists(MachineEntry()) && EntryStarts(MachineEntry());
}

bool EntryText(const std::string& program, std::string& text)
{
    // A failure here or in the loop returns before text is assigned, so the caller's string is
    // unchanged.
    if (program.empty() || program.front() != '/')
        return false;
    // Exec takes the path in double quotes, with '"', '`', '$' and '\' escaped by a backslash and
    // '%' doubled; the entry's own string escapes then double every backslash (so a backslash
    // is written as four).
    std::string quoted = "\"";
    for (char c : program)
    {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be
        // negative and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
        // Adds two backslashes before the character itself, so /opt/50%/a$b ends up as
        // "/opt/50%%/a\\$b", quotes included.
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        // Three here plus the character appended below make the four.
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    text = "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Halvendrix Console\n"
           "Comment=The operator console of the Halvendrix Console Communications Manager\n"
           "Exec=" +
           quoted +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
    return true;
}

bool Enable(const std::string& program, bool machineWide, std::string& error)
{
    std::string text;
    if (!EntryText(program, text))
    {
        error = program.empty() ? std::string("the console's program path is not known")
                                : "the program path " + program + " cannot be started from an autostart entry";
        return false;
    }
    if (!machineWide)
        return WriteEntry(UserFolder(), text, error);
    // The machine-wide entry is written first, so if that fails the user's own entry is still
    // there.
    if (!WriteEntry(MachineFolder(), text, error))
        return false;
    // A user entry would hide or replace the machine-wide one.
    return RemoveEntry(UserEntry(), error);
}

bool Disable(bool machineWide, std::string& error)
{
    // The result is not checked: an entry that survives is found by the next test and hidden for
    // this user instead.
    if (machineWide && Exists(MachineEntry()))
        RemoveEntry(MachineEntry(), error);
    if (Exists(MachineEntry()))
    {
        // It stays for the other users; this user's entry hides it.
        return WriteEntry(UserFolder(), kHiddenEntry, error);
    }
    // With no machine-wide entry there is nothing to hide, so removing the user's entry is enough.
    return RemoveEntry(UserEntry(), error);
}
} // namespace AutoStart
