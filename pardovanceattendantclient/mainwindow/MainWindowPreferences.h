// The console preferences sheet: new calls, chat, extensions, view, general and click-to-dial
// pages filled from the console's settings, and what the operator chose with OK applied: the
// tabs, the sort order and the colour scheme shown at once, the start at log-on changed, the
// settings written.
#pragma once

#include "CString.h"
#include "MessageRouting.h"
#include "WinTypes.h"

#include <functional>

class CConsoleNotifier;
class CMainWindowLayout;
class CConsoleModel;
class CTreePropSheet;

// What the preferences ask of their window.
class IPreferencesHost
{
public:
    // The window's own settings go to the logic before the pages read them.
    virtual void StoreWindowSettings() = 0;
    // The colour scheme or the sort order changed: the window's look follows.
    virtual void UpdateLook() = 0;
    virtual int MessageBox(const CString& text, const CString& caption, UINT type) = 0;

protected:
    ~IPreferencesHost() = default;
};

class CConsolePreferences
{
public:
    CConsolePreferences(IPreferencesHost& host, CConsoleModel& model, CMainWindowLayout& layout);

    // Runs the sheet over the window (whose sound pages the notifier plays) and applies the
    // operator's choice when the sheet ends with OK.
    void Run(CConsoleNotifier& notifier);
    // Where a sheet about to run is handed (tests drive it through this hook).
    static void SetOptionsSheetHook(std::function<void(CTreePropSheet&)> hook);

private:
    // A refusal: an OK box with the console caption.
    void ShowMessage(const CString& text);

    IPreferencesHost& m_host;
    CConsoleModel& m_model;
    CMainWindowLayout& m_layout;
};
