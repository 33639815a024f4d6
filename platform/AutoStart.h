// Starting a program when a user logs on to the desktop: an XDG autostart desktop entry.
//
// The entry "halvendrix-console.desktop" lives in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart when unset) or, for every user of the machine,
// in R/etc/xdg/autostart under the runtime root. A user entry comes first: one marked
// "Hidden=true" switches a machine-wide entry off for that user, as the desktop's session manager
// reads them.
#pragma once

#include <string>

namespace AutoStart
{
constexpr const char* kEntryFileName = "halvendrix-console.desktop";

std::string UserFolder();
std::string MachineFolder();

// Whether the machine-wide folder can take the entry (it exists or can be made, and this process
// may write there).
bool MayWriteMachineWide();

// Whether the program starts at log-on for this user.
bool IsEnabled();

// The desktop entry that starts the program (its path quoted for the entry's Exec key); false
// when the path cannot be written into an entry (empty, relative, or holding a line break).
bool EntryText(const std::string& program, std::string& text);

// Starts the program at log-on: machine-wide (and no user entry left that would hide it), or for
// this user. False with the reason when the entry could not be written; nothing is changed then.
bool Enable(const std::string& program, bool machineWide, std::string& error);

// No start at log-on for this user: the user's entry is removed, and the machine-wide one too when
// machineWide (this process may write there); a machine-wide entry that stays is hidden by a user
// entry. False with the reason when that could not be done.
bool Disable(bool machineWide, std::string& error);
} // namespace AutoStart
