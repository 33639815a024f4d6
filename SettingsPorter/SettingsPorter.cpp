// SettingsPorter: run once after an upgrade, it takes the settings that the old console version
// kept in the machine registry over into "clientSettings.xml" and marks the old key, so that later
// runs change nothing.
//
// Exit code: 0 when the settings were taken over, had been taken over before, or there is no old
// key; 1 when the old key exists but cannot be opened, or the settings file or the marker could not
// be written (the next run then tries again).
#include "Logger.h"
#include "OldProductKeys.h"
#include "OldSettingsKey.h"
#include "PasswordScrambler.h"
#include "PorterClientSettings.h"
#include "PorterLogRules.h"

#include <cstdio>
#include <memory>
#include <string>

using Porter::ClientSettings;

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
    void (ClientSettings::*setFlag)(bool);
    void (ClientSettings::*setNumber)(int);
    void (ClientSettings::*setText)(const std::string&);
};

// The old values in the order they are read, with the setting each one goes to. The old names keep
// their spelling. The two login texts cross over: the old "clientValue2" is the user's extension
// (value1), the old "clientValue1" the saved password (value2).
const OldValue kOldValues[] = {
    {"clientAvaliableForChat", eFlag, &ClientSettings::setAvailablaForChat, nullptr, nullptr},
    {"clientBringToFront", eFlag, &ClientSettings::setBringToFront, nullptr, nullptr},
    {"clientConnectToPort", eNumber, nullptr, &ClientSettings::setConnectionPort, nullptr},
    {"clientConnectToServer", eText, nullptr, nullptr, &ClientSettings::setConnectionServer},
    {"clientDefaultExtensionAction", eFlag, &ClientSettings::setDefaultExtensionAction, nullptr, nullptr},
    {"clientExtCtrlHeight", eNumber, nullptr, &ClientSettings::setExtensionControlHeight, nullptr},
    {"clientExtensionSortByNumber", eFlag, &ClientSettings::setSortExtensionByNumber, nullptr, nullptr},
    {"clientLinesAsPhones", eFlag, &ClientSettings::setLinesAsPhones, nullptr, nullptr},
    {"clientRememberMe", eFlag, &ClientSettings::setRememberUser, nullptr, nullptr},
    {"clientSavePwd", eFlag, &ClientSettings::setSavePassword, nullptr, nullptr},
    {"clientShowPopUps", eFlag, &ClientSettings::setShowPopUps, nullptr, nullptr},
    {"clientShowTelLines", eFlag, &ClientSettings::setShowCOLines, nullptr, nullptr},
    {"clientSignInAutomatically", eFlag, &ClientSettings::setAutoSignIn, nullptr, nullptr},
    {"clientSignInAutomaticallyIGNOREonce", eFlag, &ClientSettings::setAutoSignInIgnoreOnce, nullptr,
     nullptr},
    {"clientToasterTimeout", eNumber, nullptr, &ClientSettings::setToasterTimeout, nullptr},
    {"clientValue2", eScrambledText, nullptr, nullptr, &ClientSettings::setValue1},
    {"clientValue1", eScrambledText, nullptr, nullptr, &ClientSettings::setValue2},
    {"closeToSysTray", eFlag, &ClientSettings::setMinimizeToTray, nullptr, nullptr},
    {"displayExtensionsInThreeTabs", eFlag, &ClientSettings::setDisplayExtensionInThreeTabs, nullptr,
     nullptr},
    {"newMsgPopUp", eFlag, &ClientSettings::setNewMessagePopUp, nullptr, nullptr},
    {"showMenuBar", eFlag, &ClientSettings::setShowMenuBar, nullptr, nullptr},
    {"showMinimizeInfo", eFlag, &ClientSettings::setShowMinimizeInfo, nullptr, nullptr},
    {"soundFileOnNewCall", eText, nullptr, nullptr, &ClientSettings::setNewCallSound},
    {"soundFileOnNewMsg", eText, nullptr, nullptr, &ClientSettings::setNewMessageSound},
    {"soundOnNewCall", eFlag, &ClientSettings::setCallSoundEnabled, nullptr, nullptr},
    {"soundOnNewMsg", eFlag, &ClientSettings::setMessageSoundEnabled, nullptr, nullptr},
    {"viewPreferences", eText, nullptr, nullptr, &ClientSettings::setViewPreferences},
};

void PrintLine(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Reads one old value into its setting; false when the value cannot be read or stored. The login
// texts are decoded here and never printed or logged.
bool ConvertValue(COldSettingsKey& key, const OldValue& old)
{
    ClientSettings* settings = ClientSettings::Instance();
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
        UnscramblePassword(text);
    if (!ClientSettings::CanStoreText(text))
        return false;
    (settings->*old.setText)(text);
    return true;
}
} // namespace

int main(int, char**)
{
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
            return 0; // no old settings on this machine
        PV_LOG_ERR << "the client settings key exists but cannot be opened for reading and writing (error "
                   << opened << ")";
        return 1;
    }
    PrintLine("found");
    PV_LOG << "Opened HKEY_LOCAL_MACHINE key: " << keyPath;

    if (key.HasDwordValue(Porter::kConversionMarkerName))
        return 0;

    PrintLine("converting");
    ClientSettings::InitInstance();
    if (ClientSettings::Instance()->IsFileKept())
    {
        // An error line of the settings object says why; the old settings stay for a later run.
        ClientSettings::ExitInstance();
        PV_LOG_ERR << "settings not converted; " << Porter::kConversionMarkerName << " not set";
        return 1;
    }
    for (const OldValue& old : kOldValues)
        if (!ConvertValue(key, old))
            PV_LOG << "cannot read " << old.name;

    if (!ClientSettings::ExitInstance())
    {
        PV_LOG_ERR << "the settings file was not written; " << Porter::kConversionMarkerName << " not set";
        return 1;
    }
    if (key.WriteDword(Porter::kConversionMarkerName, 1) != ERROR_SUCCESS)
    {
        PV_LOG << "failed creating " << Porter::kConversionMarkerName << " key !!";
        return 1;
    }
    PV_LOG << "created " << Porter::kConversionMarkerName << " key";
    return 0;
}
