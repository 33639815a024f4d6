/*
 * Makes the tray menu's item list from a fixed layout and the live state in CTrayMenuInputs. The
 * service and link texts double as that state: comparing them with the loaded menu strings decides
 * which actions are enabled. They must therefore be exactly those strings, since a reworded text
 * would no longer match.
 */
#include "TrayMenuModel.h"

#include "TrayResource.h"
#include "TrayStrings.h"

bool IsServiceActionEnabled(const CString& serviceText)
{
    return serviceText == LoadTrayString(IDS_MENU_STOP_SERVICE) ||
           serviceText == LoadTrayString(IDS_MENU_START_SERVICE);
}

// The start text means a stopped service, so the link item is then disabled even if its own text
// is the connect one.
bool IsConnectivityActionEnabled(const CString& serviceText, const CString& linkText)
{
    return serviceText != LoadTrayString(IDS_MENU_START_SERVICE) &&
           (linkText == LoadTrayString(IDS_MENU_DISCONNECT) || linkText == LoadTrayString(IDS_MENU_CONNECT));
}

std::vector<CTrayMenuItem> BuildTrayMenu(const CTrayMenuInputs& inputs)
{
    static const struct
    {
        UINT nID;
        bool bSeparatorAfter;
    } layout[] = {
        {ID_CONNECTIVITY_ACTION, true}, {ID_CONFIGURATION, false}, {ID_SERVICE_ACTION, true},
        {ID_OPEN_CONSOLE, true},        {ID_APP_ABOUT, true},      {ID_EMAIL_LOGS, true},
        {ID_APP_EXIT, false},
    };
    std::vector<CTrayMenuItem> items;
    for (const auto& entry : layout)
    {
        CTrayMenuItem item;
        item.nID = entry.nID;
        item.strText = LoadTrayMenuText(entry.nID);
        item.bSeparatorAfter = entry.bSeparatorAfter;
        item.bDefault = entry.nID == inputs.nDefaultItem;
        // The about, log-mailing and exit items have no case and keep the default of enabled.
        switch (entry.nID)
        {
        case ID_CONFIGURATION:
            // The administrator build runs once, and it needs a running service.
            item.bEnabled =
                !inputs.bAdminRunning && inputs.strServiceText != LoadTrayString(IDS_MENU_START_SERVICE);
            break;
        case ID_OPEN_CONSOLE:
            item.bEnabled = !inputs.bConsoleFolderEmpty;
            break;
        case ID_SERVICE_ACTION:
            // Without a live text the wording loaded for the id stays, while the enabled test
            // still looks at the live text.
            if (!inputs.strServiceText.IsEmpty())
                item.strText = inputs.strServiceText;
            item.bEnabled = IsServiceActionEnabled(inputs.strServiceText);
            break;
        case ID_CONNECTIVITY_ACTION:
            if (!inputs.strLinkText.IsEmpty())
                item.strText = inputs.strLinkText;
            item.bEnabled = IsConnectivityActionEnabled(inputs.strServiceText, inputs.strLinkText);
            break;
        }
        items.push_back(item);
    }
    return items;
}
