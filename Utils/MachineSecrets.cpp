#include "MachineSecrets.h"

#include "AtomicFile.h"
#include "BuiltInAdminLogin.h"
#include "PasswordScrambler.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/random.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string GetBuiltInAdminLoginPath()
{
    return RuntimeRoot::Path("/etc/halvendrix/builtin-admin.conf");
}

std::string GetScramblerKeyPath(EScramblerKey which)
{
    return RuntimeRoot::Path(which == EScramblerKey::Console ? "/etc/halvendrix/console-scrambler-key.conf"
                                                             : "/etc/halvendrix/scrambler-key.conf");
}

namespace
{
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Random bytes from the kernel; throws when there are none to have.
void FillRandom(uint8_t* pBytes, size_t nBytes)
{
    while (nBytes > 0)
    {
        ssize_t n = getrandom(pBytes, nBytes, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        pBytes += n;
        nBytes -= static_cast<size_t>(n);
    }
}

// A key text of 16 letters and digits, each drawn evenly from the 62 of them (about 95 bits).
std::string MakeRandomKeyText()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string key;
    while (key.size() < 16)
    {
        uint8_t byte = 0;
        FillRandom(&byte, 1);
        if (byte < 248) // 4 x 62: no letter more likely than another
            key += kAlphabet[byte % 62];
    }
    return key;
}

// The group of a secret: the operators' for the console's key, else the administrators'.
const char* SecretGroup(bool bConsole)
{
    return bConsole ? ServiceAccount::kGroupName : ServiceAccount::kAdminGroupName;
}

bool WriteSecretFile(const std::string& path, const std::string& content, bool bConsole, std::string& error)
{
    if (!RuntimeRoot::EnsureDirectory(path.substr(0, path.rfind('/')), 0755))
    {
        error = path + ": its folder cannot be made";
        return false;
    }
    CAtomicWriteOptions options;
    options.adminGroup = !bConsole;
    if (!WriteFileAtomically(path, content, kMachineSecretFileMode, error, options))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Gives an existing secret its group and mode, where this process may (root, or its owner): on the
// file it opened, never through a link, and only a plain file of root's or of this account.
void KeepSecretClosed(const std::string& path, bool bConsole)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_uid == 0 || info.st_uid == geteuid()) &&
        (geteuid() == 0 || info.st_uid == geteuid()))
        ServiceAccount::ShareWithGroup(fd, kMachineSecretFileMode, SecretGroup(bConsole));
    close(fd);
}

// Whether the operators' group could read the file: it belongs to that group (not also the
// administrators'), or every account may read it.
bool OperatorsCouldRead(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (info.st_mode & S_IROTH)
        return true;
    gid_t operators, administrators;
    return (info.st_mode & S_IRGRP) && ServiceAccount::LookupGroup(ServiceAccount::kGroupName, operators) &&
           ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, administrators) &&
           operators != administrators && info.st_gid == operators;
}

// Makes a key file of 16 random letters and digits when there is none. False with the reason in
// error when it cannot be read for another reason or cannot be written.
bool MakeKeyWhenMissing(EScramblerKey which, const std::string& comment, bool& bMade, std::string& error)
{
    std::string key, reason;
    if (ReadMachineScramblerKey(key, reason, which))
        return true;
    if (errno != ENOENT && errno != 0)
    {
        error = reason;
        return false;
    }
    if (!WriteSecretFile(GetScramblerKeyPath(which), comment + "Key=" + MakeRandomKeyText() + "\n",
                         which == EScramblerKey::Console, error))
        return false;
    bMade = true;
    return true;
}
} // namespace

bool ReadSecretSettings(const std::string& path, std::map<std::string, std::string>& values, std::string& error)
{
    values.clear();
    std::ifstream in(path);
    if (!in)
    {
        int nError = errno;
        error = path + ": " + std::strerror(nError);
        errno = nError;
        return false;
    }
    std::string line;
    while (std::getline(in, line))
    {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        values[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
    return true;
}

std::string MakeRandomGuidText()
{
    uint8_t bytes[16];
    FillRandom(bytes, sizeof bytes);
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < sizeof bytes; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '_';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

bool MakeMachineSecrets(CMachineSecretsReport& report, std::string& error)
{
    report = CMachineSecretsReport();
    error.clear();
    try
    {
        // A login that reads as valid stays; one that is missing, incomplete or public is made anew,
        // and so is one the operators could read. A file that this process cannot read is left
        // alone: it is somebody else's to replace.
        std::string reason;
        CBuiltInAdminLogin login = ReadBuiltInAdminLogin(reason);
        if (login.m_eProblem == CBuiltInAdminLogin::Unreadable)
        {
            error = reason;
            return false;
        }
        const bool bOpen = login.m_bValid && OperatorsCouldRead(GetBuiltInAdminLoginPath());
        if (!login.m_bValid || bOpen)
        {
            std::string content = "# The built-in administrator login of the administrator build, made for this machine.\n"
                                  "UserName=" +
                                  MakeRandomGuidText() + "\nPassword=" + MakeRandomGuidText() + "\n";
            if (!WriteSecretFile(GetBuiltInAdminLoginPath(), content, false, error))
                return false;
            report.bAdminLoginMade = true;
            report.bFormerAdminLoginReplaced = login.m_eProblem == CBuiltInAdminLogin::Former;
            report.bOpenAdminLoginReplaced = bOpen;
        }
        if (!MakeKeyWhenMissing(EScramblerKey::Daemon,
                                "# The key with which this machine's Communications Manager scrambles the passwords\n"
                                "# in its options. They can be read only with it: keep it with them.\n",
                                report.bScramblerKeyMade, error) ||
            !MakeKeyWhenMissing(EScramblerKey::Console,
                                "# The key with which the consoles of this machine scramble the login they save.\n",
                                report.bConsoleKeyMade, error))
            return false;
        // Files of older versions belonged to the operators' group: each goes to its own.
        KeepSecretClosed(GetBuiltInAdminLoginPath(), false);
        KeepSecretClosed(GetScramblerKeyPath(EScramblerKey::Daemon), false);
        KeepSecretClosed(GetScramblerKeyPath(EScramblerKey::Console), true);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
    return true;
}
