// The converter's settings object: the console's settings without the click-to-dial pair, kept in
// "clientSettings.xml" in the older layout that the console converts at its next start: no
// "fileVersion", no "click2Call", and the login texts "value1" and "value2" in clear (the console
// stores them scrambled when it converts the file).
//
// The file is read once when the object is created and written once when it is destroyed. A file
// that is already in the console's current layout (or newer), or that exists but cannot be read,
// is never replaced: the object keeps it and reports the save as failed.
#pragma once

#include <mutex>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace Porter
{
class CPorterClientSettings
{
public:
    static CPorterClientSettings* Instance();
    static void InitInstance();
    // Destroys the object, which saves the file; true when the file was written.
    static bool ExitInstance();

    void setAvailablaForChat(bool value);
    void setBringToFront(bool value);
    void setConnectionPort(int value);
    void setConnectionServer(const std::string& value);
    void setDefaultExtensionAction(bool value);
    void setExtensionControlHeight(int value);
    void setSortExtensionByNumber(bool value);
    void setLinesAsPhones(bool value);
    void setRememberUser(bool value);
    void setSavePassword(bool value);
    void setShowPopUps(bool value);
    void setShowCOLines(bool value);
    void setAutoSignIn(bool value);
    void setAutoSignInIgnoreOnce(bool value);
    void setToasterTimeout(int value);
    void setValue1(const std::string& value);
    void setValue2(const std::string& value);
    void setMinimizeToTray(bool value);
    void setDisplayColorOption(int value);
    void setDisplayExtensionInThreeTabs(bool value);
    void setNewMessagePopUp(bool value);
    void setShowMenuBar(bool value);
    void setShowMinimizeInfo(bool value);
    void setNewCallSound(const std::string& value);
    void setNewMessageSound(const std::string& value);
    void setCallSoundEnabled(bool value);
    void setMessageSoundEnabled(bool value);
    void setViewPreferences(const std::string& value);

    // Writes every setting to the file; false (with an error line) when it was not written.
    bool SaveSettings();
    // The settings file in the all-users profile folder, where the console reads it.
    std::string GetSettingsFileName();
    // True when the file on disk must be kept as it is (current or newer layout, or unreadable).
    bool IsFileKept();

    // True when the file can hold the text unchanged: valid UTF-8 without the control characters
    // that an XML document cannot carry.
    static bool CanStoreText(const std::string& text);

private:
    struct LeafLayout;
    static const LeafLayout s_leaves[];

    CPorterClientSettings();
    ~CPorterClientSettings();
    CPorterClientSettings(const CPorterClientSettings&) = delete;
    CPorterClientSettings& operator=(const CPorterClientSettings&) = delete;

    void ReadSettings();
    void ReadLeaves(xercesc::DOMElement* root);
    std::string BuildDocument();

    static CPorterClientSettings* s_pInstance;
    static bool s_bLastSaveSucceeded;

    std::mutex m_lock;
    bool m_bAvailableForChat = false;
    bool m_bBringToFront = true;
    int m_nConnectionPort = -1;
    std::string m_szConnectionServer;
    bool m_bDefaultExtensionAction = true;
    int m_nExtensionControlHeight = 466;
    bool m_bSortExtensionByNumber = false;
    bool m_bLinesAsPhones = true;
    bool m_bRememberUser = false;
    bool m_bSavePassword = false;
    bool m_bShowPopUps = true;
    bool m_bShowCOLines = true;
    bool m_bAutoSignIn = false;
    bool m_bAutoSignInIgnoreOnce = false;
    int m_nToasterTimeout = 1;
    std::string m_szValue1;
    std::string m_szValue2;
    bool m_bMinimizeToTray = true;
    int m_nDisplayColorOption = -1;
    bool m_bDisplayExtensionInThreeTabs = true;
    bool m_bNewMessagePopUp = true;
    bool m_bShowMenuBar = true;
    bool m_bShowMinimizeInfo = true;
    std::string m_szNewCallSound;
    std::string m_szNewMessageSound;
    bool m_bCallSoundEnabled = true;
    bool m_bMessageSoundEnabled = true;
    std::string m_szViewPreferences;
    std::string m_szVersion;
    bool m_bFileKept = false;
};
} // namespace Porter
