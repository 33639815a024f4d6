// The secrets of one machine, made when its root is set up or a package is installed, each in a
// small settings file of lines "Name=value" in the machine configuration folder (R/etc/halvendrix),
// mode 0640:
//  - "builtin-admin.conf": the built-in administrator login (UserName, Password), random GUID-form
//    texts, with which the administrator build logs in to the Communications Manager on this
//    machine;
//  - "scrambler-key.conf": the key (Key) with which the Communications Manager's options scramble
//    the console users' passwords.
// Both belong to the group "halvendrix-admin" where it exists: readable by root, the service and
// the administrators only.
//  - "console-scrambler-key.conf": the key (Key) with which a console scrambles the login it saves,
//    group "halvendrix" where it exists: the operators' consoles read it.
//
// MakeMachineSecrets makes what is missing and replaces a built-in login that still holds the
// values that were once compiled into the programs, or that the operators' group could read (as
// older versions left it); an existing key is kept, because the stored passwords depend on it.
// Each file is given its group and mode. "siteconfig --machine-secrets" runs it for
// scripts/make-root and the packages' installation scripts.
#pragma once

#include "PasswordScrambler.h"

#include <map>
#include <string>

// The file mode of both files.
inline constexpr unsigned kMachineSecretFileMode = 0640;

std::string GetBuiltInAdminLoginPath(); // R/etc/halvendrix/builtin-admin.conf
// R/etc/halvendrix/scrambler-key.conf, or console-scrambler-key.conf for the console's key.
std::string GetScramblerKeyPath(EScramblerKey which = EScramblerKey::Daemon);

// The command that makes the secrets, for the messages that tell a person how to.
inline constexpr const char* kMakeMachineSecretsCommand = "siteconfig --machine-secrets";

// Reads a settings file of lines "Name=value" (blanks around both trimmed, "#" lines and lines
// without "=" skipped). False with the reason in error when it cannot be read; errno tells why.
bool ReadSecretSettings(const std::string& path, std::map<std::string, std::string>& values, std::string& error);

// What MakeMachineSecrets did.
struct CMachineSecretsReport
{
    bool bAdminLoginMade = false;
    bool bFormerAdminLoginReplaced = false;
    bool bOpenAdminLoginReplaced = false; // the operators' group could read it
    bool bScramblerKeyMade = false;
    bool bConsoleKeyMade = false;
};

// Makes the missing secrets of the machine under the runtime root (see above). False with the
// reason in error when a file could not be written; what was made before stays.
bool MakeMachineSecrets(CMachineSecretsReport& report, std::string& error);

// A random text in GUID form: 32 upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12,
// joined by underscores.
std::string MakeRandomGuidText();
