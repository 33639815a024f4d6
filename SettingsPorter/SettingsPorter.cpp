// SettingsPorter: run once after an upgrade, it takes the settings that the old console version
// kept in the machine registry over into "clientSettings.xml" and marks the old key, so that later
// runs change nothing.
//
// It says on standard output what it found and did, and its exit status says the same:
//   0  the settings were converted now ("converted into <file>")
//   3  nothing to convert: no older console's settings on this machine, or they were converted
//      before ("nothing to convert: ...")
//   1  the older settings exist but were not converted: the old key cannot be opened, or the
//      settings file or the marker could not be written (one line on standard error; the next
//      run tries again)
//   2  a command line it does not take (it takes no arguments)
#include "CommandLineHelp.h"
#include "Logger.h"
#include "OldProductKeys.h"
#include "OldSettingsKey.h"
#include "PasswordScrambler.h"
#include "PorterClientSettings.h"
#include "PorterLogRules.h"

#include <cstdio>
#include <memory>
#include <string>

using Porter::CPorterClientSettings;

namespace
{
enum EOldValueKind
{
    eFlag,          // REG_DWORD: 0 false, anything else true
    eNumber,        // REG_DWORD: the 32 bits as a signed number
    eText,          // REG_SZ or REG_EXPAND_SZ, as stored
    eScrambledText, // text in the password scrambler's form
};

struct OldValue
{
    const char* name;
    EOldValueKind kind;
    void (CPorterClientSettings::*setFlag)(bool);
    void (CPorterClientSettings::*setNumber)(int);
    void (CPorterClientSettings::*setText)(const std::string&);
};

// The old values in the order they are read, with the setting each one goes to. The old names keep
// their spelling. The two login texts cross over: the old "clientValue2" is the user's extension
// (value1), the old "clientValue1" the saved password (value2).
const OldValue kOldValues[] = {
    {"clientAvaliableForChat", eFlag, &CPorterClientSettings::setAvailablaForChat, nullptr, nullptr},
    {"clientBringToFront", eFlag, &CPorterClientSettings::setBringToFront, nullptr, nullptr},
    {"clientConnectToPort", eNumber, nullptr, &CPorterClientSettings::setConnectionPort, nullptr},
    {"clientConnectToServer", eText, nullptr, nullptr, &CPorterClientSettings::setConnectionServer},
    {"clientDefaultExtensionAction", eFlag, &CPorterClientSettings::setDefaultExtensionAction, nullptr, nullptr},
    {"clientExtCtrlHeight", eNumber, nullptr, &CPorterClientSettings::setExtensionControlHeight, nullptr},
    {"clientExtensionSortByNumber", eFlag, &CPorterClientSettings::setSortExtensionByNumber, nullptr, nullptr},
    {"clientLinesAsPhones", eFlag, &CPorterClientSettings::setLinesAsPhones, nullptr, nullptr},
    {"clientRememberMe", eFlag, &CPorterClientSettings::setRememberUser, nullptr, nullptr},
    {"clientSavePwd", eFlag, &CPorterClientSettings::setSavePassword, nullptr, nullptr},
    {"clientShowPopUps", eFlag, &CPorterClientSettings::setShowPopUps, nullptr, nullptr},
    {"clientShowTelLines", eFlag, &CPorterClientSettings::setShowCOLines, nullptr, nullptr},
    {"clientSignInAutomatically", eFlag, &CPorterClientSettings::setAutoSignIn, nullptr, nullptr},
    {"clientSignInAutomaticallyIGNOREonce", eFlag, &CPorterClientSettings::setAutoSignInIgnoreOnce, nullptr,
     nullptr},
    {"clientToasterTimeout", eNumber, nullptr, &CPorterClientSettings::setToasterTimeout, nullptr},
    {"clientValue2", eScrambledText, nullptr, nullptr, &CPorterClientSettings::setValue1},
    {"clientValue1", eScrambledText, nullptr, nullptr, &CPorterClientSettings::setValue2},
    {"closeToSysTray", eFlag, &CPorterClientSettings::setMinimizeToTray, nullptr, nullptr},
    {"displayExtensionsInThreeTabs", eFlag, &CPorterClientSettings::setDisplayExtensionInThreeTabs, nullptr,
     nullptr},
    {"newMsgPopUp", eFlag, &CPorterClientSettings::setNewMessagePopUp, nullptr, nullptr},
    {"showMenuBar", eFlag, &CPorterClientSettings::setShowMenuBar, nullptr, nullptr},
    {"showMinimizeInfo", eFlag, &CPorterClientSettings::setShowMinimizeInfo, nullptr, nullptr},
    {"soundFileOnNewCall", eText, nullptr, nullptr, &CPorterClientSettings::setNewCallSound},
    {"soundFileOnNewMsg", eText, nullptr, nullptr, &CPorterClientSettings::setNewMessageSound},
    {"soundOnNewCall", eFlag, &CPorterClientSettings::setCallSoundEnabled, nullptr, nullptr},
    {"soundOnNewMsg", eFlag, &CPorterClientSettings::setMessageSoundEnabled, nullptr, nullptr},
    {"viewPreferences", eText, nullptr, nullptr, &CPorterClientSettings::setViewPreferences},
};

constexpr int kConverted = 0;
constexpr int kNotConverted = 1;
constexpr int kBadCommandLine = 2;
constexpr int kNothingToConvert = 3;

void PrintLine(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int NotConverted(const std::string& reason)
{
    std::fprintf(stderr, "SettingsPorter: settings not converted: %s\n", reason.c_str());
    return kNotConverted;
}

// Reads one old value into its setting; false when the value cannot be read or stored. The login
// texts are decoded here and never printed or logged.
bool ConvertValue(COldSettingsKey& key, const OldValue& old)
{
    CPorterClientSettings* settings = CPorterClientSettings::Instance();
    if (old.kind == eFlag || old.kind == eNumber)
    {
        DWORD number = 0;
        if (!key.ReadDword(old.name, number))
            return false;
        if (old.kind == eFlag)
            (settings->*old.setFlag)(number != 0);
        else
            (settings->*old.setNumber)(static_cast<int>(static_cast<int32_t>(number)));
        return true;
    }
    std::string text;
    if (!key.ReadText(old.name, text))
        return false;
    if (old.kind == eScrambledText)
        UnscramblePassword(text, kFormerScramblerKey); // written by the older console, with its key
    if (!CPorterClientSettings::CanStoreText(text))
        return false;
    (settings->*old.setText)(text);
    return true;
}
} // namespace

const char* const kHelp =
    "usage: SettingsPorter [--help]\n"
    "\n"
    "Copies the console settings that an older console version kept in the machine registry into\n"
    "clientSettings.xml, once: the older key is then marked converted, and later runs change nothing.\n"
    "It says on standard output what it does.\n"
    "\n"
    "Environment:\n"
    "  HALVENDRIX_ROOT   the root every machine-wide path hangs off (default /): the machine registry\n"
    "                    <root>/etc/halvendrix/registry.reg\n"
    "  ALLUSERSPROFILE   folder of clientSettings.xml (default <root>/var/lib/halvendrix)\n"
    "\n"
    "Exit status: 0 converted, 3 nothing to convert, 1 when the older settings were found but not\n"
    "converted, 2 for an unknown argument.\n";

int main(int argc, char** argv)
{
    if (CommandLineHelp::IsHelpRequest(argc, argv))
        return CommandLineHelp::Print(kHelp);
    if (argc > 1)
    {
        std::fputs("usage: SettingsPorter [--help]\n", stderr);
        return kBadCommandLine;
    }
    Logger::Instance().SetFileRules(std::make_shared<CPorterLogRules>());
    PV_TRACE("main");

    const std::string keyPath = Porter::GetClientSettingsKeyPath();
    PrintLine("Looking for " + keyPath);

    COldSettingsKey key;
    LONG opened = key.Open(keyPath);
    if (opened != ERROR_SUCCESS)
    {
        PV_LOG << "failed opening client settings key";
        if (!COldSettingsKey::Exists(keyPath))
        {
            PrintLine("nothing to convert: no settings of an older console version on this machine");
            return kNothingToConvert;
        }
        PV_LOG_ERR << "the client settings key exists but cannot be opened for reading and writing (error "
                   << opened << ")";
        return NotConverted("the older settings cannot be opened for reading and writing (error " +
                            std::to_string(opened) + ")");
    }
    PrintLine("found");
    PV_LOG << "Opened HKEY_LOCAL_MACHINE key: " << keyPath;

    if (key.HasDwordValue(Porter::kConversionMarkerName))
    {
        PrintLine("nothing to convert: the settings were converted before");
        return kNothingToConvert;
    }

    PrintLine("converting");
    CPorterClientSettings::InitInstance();
    const std::string settingsFile = CPorterClientSettings::Instance()->GetSettingsFileName();
    if (CPorterClientSettings::Instance()->IsFileKept())
    {
        // An error line of the settings object says why; the old settings stay for a later run.
        CPorterClientSettings::ExitInstance();
        PV_LOG_ERR << "settings not converted; " << Porter::kConversionMarkerName << " not set";
        return NotConverted(settingsFile + " is of a newer version or cannot be read; it is left as it is");
    }
    for (const OldValue& old : kOldValues)
        if (!ConvertValue(key, old))
            PV_LOG << "cannot read " << old.name;

    if (!CPorterClientSettings::ExitInstance())
    {
        PV_LOG_ERR << "the settings file was not written; " << Porter::kConversionMarkerName << " not set";
        return NotConverted(settingsFile + " could not be written");
    }
    if (key.WriteDword(Porter::kConversionMarkerName, 1) != ERROR_SUCCESS)
    {
        PV_LOG << "failed creating " << Porter::kConversionMarkerName << " key !!";
        return NotConverted("written into " + settingsFile + ", but the marker " + Porter::kConversionMarkerName +
                            " could not be set in the older settings; the next run converts again");
    }
    PV_LOG << "created " << Porter::kConversionMarkerName << " key";
    PrintLine("converted into " + settingsFile);
    return kConverted;
}
