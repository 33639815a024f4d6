// siteconfig: sets up the Communications Manager's "ACServerConfig.xml" of a runtime root
// (HALVENDRIX_ROOT) from the command line, for scripts/make-root and a person trying the system:
// the PBX address, the console port and console users. The file is written as the Communications
// Manager writes it (passwords scrambled, readable by owner and group only), so it reads it as it
// reads its own.
//
//   siteconfig [--pbx HOST:PORT] [--server-port N] [--user EXT:PASSWORD[:admin]]...
//   siteconfig --machine-secrets
//   siteconfig --make-file FOLDER NAME SOURCE USER:GROUP MODE
//   siteconfig --make-folder FOLDER NAME USER:GROUP MODE
//   siteconfig --move-in SOURCE FOLDER NAME USER:GROUP MODE
//   siteconfig --help | -h
//
// The second form makes the secrets of the machine under the root (MachineSecrets.h): the built-in
// administrator login and the password scrambler's key, each kept when it exists, and a built-in
// login of older versions replaced. scripts/make-root and the packages' installation scripts run
// it (as root, with HALVENDRIX_ROOT unset for the machine itself); it prints what it made (nothing
// when everything was there), never a secret.
//
// The placing forms are the installation scripts' one way to put a file or folder into a folder
// that another account may write, the service's own (RootPlacement.h): created exclusively,
// relative to the opened folder and without following a link, owner and mode set on what was
// created; or a file of an older layout moved in as a new file with the owner and mode given,
// without replacing anything. A name already there is left alone (exit status 3). A file to move
// in that another account may have written is set aside: left where it is and never read (exit
// status 4). That is one that belongs to an account other than root and the service, has another
// link or an access list of its own, or that every account or a group other than root's and the
// administrators' may write (an operator's group could write it in the older layout). The options
// ("ACServerConfig.xml") move in only when they are at most kMaxOptionsBytes and read as options;
// others are set aside as well.
//
// Run by root, the first form takes the service's account first (ServiceAccount.h's
// TakeServiceAccountIfRoot): the options file is that account's, in its folder.
//
// A user of an extension that is already configured is replaced. Passwords take letters, digits,
// blanks and "_", as the administrator build's user properties do. Nothing is printed of them.
// Exit status: 0 written (or the usage printed on request), 1 the file cannot be read or written,
// 2 a bad command line, 3 the name to place is already there, 4 the file to move in is set aside.
#include "InstallPaths.h"
#include "MachineSecrets.h"
#include "PVConfiguration.h"
#include "RootPlacement.h"
#include "ServiceAccount.h"
#include "TextUtil.h"
#include "XmlPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char* const kUsage = "usage: siteconfig [--pbx HOST:PORT] [--server-port N] [--user EXT:PASSWORD[:admin]]...\n"
                           "       siteconfig --machine-secrets\n"
                           "       siteconfig --make-file FOLDER NAME SOURCE USER:GROUP MODE\n"
                           "       siteconfig --make-folder FOLDER NAME USER:GROUP MODE\n"
                           "       siteconfig --move-in SOURCE FOLDER NAME USER:GROUP MODE\n"
                           "       siteconfig --help";

// What --help prints on standard output: the usage and what each form does.
const char* const kHelp =
    "Sets up the Communications Manager's options file \"ACServerConfig.xml\" of the runtime root\n"
    "(HALVENDRIX_ROOT, \"/\" when unset); a missing file is first written with the defaults.\n"
    "Run by root, this form runs as the system user halvendrix, whose file it is (or refuses where\n"
    "that account does not exist), unless the runtime root is a folder other than / that root\n"
    "alone may write.\n"
    "\n"
    "  --pbx HOST:PORT                 the PBX's address\n"
    "  --server-port N                 the port the consoles connect to\n"
    "  --user EXT:PASSWORD[:admin]     a console user (replaces one of the same extension);\n"
    "                                  passwords take letters, digits, blanks and \"_\"\n"
    "  --machine-secrets               makes the machine's built-in administrator login and\n"
    "                                  password key where they are missing\n"
    "  --make-file, --make-folder, --move-in\n"
    "                                  put a file (a copy of SOURCE), a folder or the file\n"
    "                                  SOURCE as NAME into FOLDER, never through a link and never\n"
    "                                  over a name already there; owner and mode (octal, \"-\"\n"
    "                                  keeps) are set on what was made; a SOURCE that another\n"
    "                                  account may have written (its owner, a second link, write\n"
    "                                  access for every account or a group other than root's and\n"
    "                                  halvendrix-admin), or options that are larger than 1 MiB\n"
    "                                  or do not read as options, is set aside (exit status 4)\n"
    "  --help, -h                      prints this text\n";

int BadCommandLine(const std::string& why)
{
    std::fprintf(stderr, "siteconfig: %s\n%s\n", why.c_str(), kUsage);
    return 2;
}

// A port 1-65535 from all-digit text; 0 when it is none.
int ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || !IsAllDigits(CString(text)))
        return 0;
    int port = std::atoi(text.c_str());
    return port >= 1 && port <= 65535 ? port : 0;
}

struct UserArg
{
    std::string extension;
    std::string password;
    bool admin = false;
};

bool ParseUser(const std::string& text, UserArg& user, std::string& why)
{
    size_t first = text.find(':');
    if (first == std::string::npos)
    {
        why = "--user takes EXT:PASSWORD or EXT:PASSWORD:admin";
        return false;
    }
    user.extension = text.substr(0, first);
    std::string rest = text.substr(first + 1);
    size_t second = rest.find(':');
    user.password = rest.substr(0, second);
    if (second != std::string::npos)
    {
        if (rest.substr(second + 1) != "admin")
        {
            why = "--user takes EXT:PASSWORD or EXT:PASSWORD:admin";
            return false;
        }
        user.admin = true;
    }
    if (user.extension.empty() || user.extension.size() > 16 || !IsAllDigits(CString(user.extension)))
    {
        why = "the extension of --user is a number";
        return false;
    }
    if (user.password.empty() || user.password.size() > 64 || !IsAlphaNumSpaceUnderscore(CString(user.password)))
    {
        why = "the password of --user " + user.extension +
              " takes 1 to 64 letters, digits, blanks and \"_\"";
        return false;
    }
    return true;
}
int MakeSecrets()
{
    CMachineSecretsReport report;
    std::string error;
    if (!MakeMachineSecrets(report, error))
    {
        std::fprintf(stderr, "siteconfig: %s\n", error.c_str());
        return 1;
    }
    // What exists is kept and not mentioned.
    if (report.bAdminLoginMade)
        std::printf("%s: %s\n", GetBuiltInAdminLoginPath().c_str(),
                    report.bFormerAdminLoginReplaced ? "the built-in login of older versions replaced by a new one"
                    : report.bOpenAdminLoginReplaced ? "the operators could read the built-in login: replaced by a new one"
                                                     : "made");
    if (report.bScramblerKeyMade)
        std::printf("%s: made\n", GetScramblerKeyPath().c_str());
    if (report.bConsoleKeyMade)
        std::printf("%s: made\n", GetScramblerKeyPath(EScramblerKey::Console).c_str());
    return 0;
}

// The options file's name, and the largest options file an upgrade moves in: far more than the
// users of a site take, and as much as the options' text may be when it travels to a console.
constexpr const char* kOptionsName = "ACServerConfig.xml";
constexpr uint64_t kMaxOptionsBytes = 1024 * 1024;

// Whether the text reads as the Communications Manager's options, as the service reads them.
bool ReadsAsOptions(const std::string& content, std::string& why)
{
    try
    {
        CXmlPlatform::Initialize();
        CPVConfiguration options;
        options.PopulateFromString(CString(content));
        return true;
    }
    catch (const CXmlError& e)
    {
        why = "does not read as options (" + e.GetMessage() + ")";
    }
    catch (const CPVConfigException& e)
    {
        why = std::string("does not read as options (") + e.GetMessage().GetString() + ")";
    }
    return false;
}

// The placing forms: argv[1] is the form, then its arguments.
int Place(int argc, char** argv)
{
    const std::string form = argv[1];
    const int wanted = form == "--make-folder" ? 6 : 7;
    if (argc != wanted)
        return BadCommandLine(form + " takes " + std::to_string(wanted - 2) + " arguments");
    RootPlacement::Owner owner;
    std::string why;
    if (!RootPlacement::ParseOwner(argv[wanted - 2], argv[wanted - 1], owner, why))
        return BadCommandLine(why);
    RootPlacement::Result result;
    if (form == "--make-file")
        result = RootPlacement::MakeFile(argv[2], argv[3], argv[4], owner, why);
    else if (form == "--make-folder")
        result = RootPlacement::MakeFolder(argv[2], argv[3], owner, why);
    else
    {
        // What moves in must be root's, this account's or the service's, and written by none but
        // them and the administrators.
        RootPlacement::MoveInRules rules;
        rules.owners = {0, geteuid()};
        uid_t service = 0;
        if (ServiceAccount::LookupUser(service))
            rules.owners.push_back(service);
        rules.writers = {0};
        gid_t admins = 0;
        if (ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, admins))
            rules.writers.push_back(admins);
        if (std::string(argv[4]) == kOptionsName)
        {
            rules.nMaxBytes = kMaxOptionsBytes;
            rules.accepts = ReadsAsOptions;
        }
        result = RootPlacement::MoveIn(argv[2], argv[3], argv[4], owner, rules, why);
    }
    if (result == RootPlacement::Result::Done)
        return 0;
    std::fprintf(stderr, "siteconfig: %s\n", why.c_str());
    return result == RootPlacement::Result::Exists ? 3 : result == RootPlacement::Result::SetAside ? 4 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf("%s\n\n%s", kUsage, kHelp);
            return 0;
        }
    }
    if (argc >= 2 && std::string(argv[1]) == "--machine-secrets")
        return argc == 2 ? MakeSecrets() : BadCommandLine("--machine-secrets takes nothing else");
    if (argc >= 2 && (std::string(argv[1]) == "--make-file" || std::string(argv[1]) == "--make-folder" ||
                      std::string(argv[1]) == "--move-in"))
        return Place(argc, argv);
    std::string pbxHost;
    int pbxPort = 0, serverPort = 0;
    std::vector<UserArg> users;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg != "--pbx" && arg != "--server-port" && arg != "--user")
            return BadCommandLine("unknown argument " + arg);
        if (i + 1 >= argc)
            return BadCommandLine(arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--pbx")
        {
            size_t colon = value.rfind(':');
            pbxHost = colon == std::string::npos ? "" : value.substr(0, colon);
            pbxPort = colon == std::string::npos ? 0 : ParsePort(value.substr(colon + 1));
            if (pbxHost.empty() || !IsAlphaNumDotDash(CString(pbxHost)) || pbxPort == 0)
                return BadCommandLine("--pbx takes HOST:PORT (a host of letters, digits, \".\" and \"-\")");
        }
        else if (arg == "--server-port")
        {
            serverPort = ParsePort(value);
            if (serverPort == 0)
                return BadCommandLine("--server-port takes a port from 1 to 65535");
        }
        else if (arg == "--user")
        {
            UserArg user;
            std::string why;
            if (!ParseUser(value, user, why))
                return BadCommandLine(why);
            users.push_back(user);
        }
    }

    // The options file and its folder are the service's account's: root reads and writes them as
    // that account, never through a name the account could have replaced.
    {
        std::string message;
        if (ServiceAccount::TakeServiceAccountIfRoot(message) == ServiceAccount::ERootStart::Refused)
        {
            std::fprintf(stderr, "siteconfig: %s\n", message.c_str());
            return 1;
        }
    }
    const std::string path = GetFullPathForConfigFile("ACServerConfig.xml").str();
    CPVConfiguration configuration;
    try
    {
        // A missing file is first written with the defaults; one that cannot be read stays as it is.
        configuration.PopulateFromFile("ACServerConfig.xml", true);
        if (!pbxHost.empty())
        {
            configuration.m_szHostIP = pbxHost;
            configuration.m_nPort = pbxPort;
        }
        if (serverPort != 0)
            configuration.m_nServerPort = serverPort;
        for (const UserArg& user : users)
        {
            std::vector<CUserPermission>& permissions = configuration.m_userPermissions;
            std::erase_if(permissions, [&](const CUserPermission& p) { return p.m_szExtension == user.extension; });
            configuration.AddUser(user.extension, user.password, user.admin);
        }
        configuration.SaveToFile("ACServerConfig.xml");
    }
    catch (const CPVConfigException& e)
    {
        std::fprintf(stderr, "siteconfig: %s: %s\n", path.c_str(), e.GetMessage().GetString());
        return 1;
    }

    std::printf("%s: PBX %s:%d, consoles on port %d\n", path.c_str(), configuration.m_szHostIP.GetString(),
                configuration.m_nPort, configuration.m_nServerPort);
    std::string list;
    for (const CUserPermission& user : configuration.m_userPermissions)
        list += (list.empty() ? "" : ", ") + user.m_szExtension.str() + (user.m_bAdminRights ? " (administrator)" : "");
    std::printf("  console users: %s\n", list.empty() ? "none" : list.c_str());
    return 0;
}
