// The console's preferences and remembered login data for everybody who uses the console on one
// machine, kept in "clientSettings.xml" in the all-users profile folder. The console's model owns
// the program's one object and hands it to its parts; every accessor takes the settings lock,
// string getters return copies.
#pragma once

#include "CString.h"

#include <mutex>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class ClientSettings
{
public:
    // Reads the file (defaults where it is missing or unreadable); the destructor writes it back.
    ClientSettings();
    ~ClientSettings();

    int getConnectionPort();
    void setConnectionPort(int value);
    std::string getConnectionServer();
    void setConnectionServer(const std::string& value);
    std::string getNewCallSound();
    void setNewCallSound(const std::string& value);
    std::string getNewMessageSound();
    void setNewMessageSound(const std::string& value);
    bool getCallSoundEnabled();
    void setCallSoundEnabled(bool value);
    bool getMessageSoundEnabled();
    void setMessageSoundEnabled(bool value);
    bool getRememberUser();
    void setRememberUser(bool value);
    bool getSavePassword();
    void setSavePassword(bool value);
    bool getAutoSignIn();
    void setAutoSignIn(bool value);
    bool getAutoSignInIgnoreOnce();
    void setAutoSignInIgnoreOnce(bool value);
    bool getBringToFront();
    void setBringToFront(bool value);
    bool getShowPopUps();
    void setShowPopUps(bool value);
    int getToasterTimeout();
    void setToasterTimeout(int value);
    bool getMinimizeToTray();
    void setMinimizeToTray(bool value);
    int getDisplaycolorOption();
    void setDisplayColorOption(int value);
    bool getNewMessagePopUp();
    void setNewMessagePopUp(bool value);
    bool getShowMenuBar();
    void setShowMenuBar(bool value);
    bool getShowMinimizeInfo();
    void setShowMinimizeInfo(bool value);
    bool getDefaultExtensionAction();
    void setDefaultExtensionAction(bool value);
    int getExtensionControlHeight();
    void setExtensionControlHeight(int value);
    bool getSortExtensionByNumber();
    void setSortExtensionByNumber(bool value);
    bool getLinesAsPhones();
    void setLinesAsPhones(bool value);
    bool getShowCOLines();
    void setShowCOLines(bool value);
    bool getDisplayExtensionInThreeTabs();
    void setDisplayExtensionInThreeTabs(bool value);
    std::string getViewPreferences();
    void setViewPreferences(const std::string& value);
    bool getAvailableForChat();
    void setAvailablaForChat(bool value);
    std::string getValue1();
    void setValue1(const std::string& value);
    std::string getValue2();
    void setValue2(const std::string& value);
    std::string getC2CHG();
    void setC2CHG(const std::string& value);
    int getC2CDblClkAction();
    void setC2CDblClkAction(int value);

    // Writes every setting to the all-users file. Failures are logged.
    void SaveSettings();
    // The settings file in the all-users profile folder.
    std::string GetAllUsersSettingsFileName();
    // The settings file beside the console program, where older versions kept it.
    std::string GetSettingsFileName();

    // Renumbers the resources of an older view list into the current numbering plan.
    static CString ConvertViewPreferences(const CString& oldView);

    // True when the file on disk may not be replaced in this session (a newer version, or a file
    // that exists but could not be read).
    bool IsFileReadOnly();

private:
    ClientSettings(const ClientSettings&) = delete;
    ClientSettings& operator=(const ClientSettings&) = delete;

    void ReadSettings();
    bool ConvertFileIfNeeded();
    // Reads the groups of a parsed document into the members. converting: the file is of an older
    // version (view list renumbered, login texts in clear); unscramble: version 3 login texts.
    void ReadGroups(xercesc::DOMElement* root, bool converting, bool unscramble);
    void ReadClick2Call(xercesc::DOMElement* root);
    std::string BuildDocument();


    std::mutex m_lock;
    int m_nConnectionPort = -1;
    std::string m_szConnectionServer;
    std::string m_szNewCallSound;
    std::string m_szNewMessageSound;
    bool m_bCallSoundEnabled = true;
    bool m_bMessageSoundEnabled = true;
    bool m_bRememberUser = false;
    bool m_bSavePassword = false;
    bool m_bAutoSignIn = false;
    bool m_bAutoSignInIgnoreOnce = false;
    bool m_bBringToFront = true;
    bool m_bShowPopUps = true;
    int m_nToasterTimeout = 1;
    bool m_bMinimizeToTray = true;
    int m_nDisplayColorOption = -1;
    bool m_bNewMessagePopUp = true;
    bool m_bShowMenuBar = true;
    bool m_bShowMinimizeInfo = true;
    bool m_bDefaultExtensionAction = true;
    int m_nExtensionControlHeight = 466;
    bool m_bSortExtensionByNumber = false;
    bool m_bLinesAsPhones = true;
    bool m_bShowCOLines = true;
    bool m_bDisplayExtensionInThreeTabs = true;
    std::string m_szViewPreferences;
    bool m_bAvailableForChat = false;
    std::string m_szValue1;
    std::string m_szValue2;
    std::string m_szC2CHG;
    int m_nC2CDblClkAction = 0;
    std::string m_szVersion;
    bool m_bFileReadOnly = false;
};
