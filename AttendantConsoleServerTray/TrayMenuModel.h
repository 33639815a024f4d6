// The icon's pop-up menu as data: its items in order with their texts, enabled states, default
// item and separators, made from the live service and link texts. The window shows it as it is.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <vector>

struct CTrayMenuItem
{
    UINT nID = 0;
    CString strText;
    bool bEnabled = true;
    bool bDefault = false;
    bool bSeparatorAfter = false;
};

struct CTrayMenuInputs
{
    CString strServiceText;           // GetServiceActionMenuText
    CString strLinkText;              // GetConnectivityActionMenuText
    bool bAdminRunning = false;       // the administrator build runs
    bool bConsoleFolderEmpty = false; // no console is installed
    UINT nDefaultItem = 0;
};

std::vector<CTrayMenuItem> BuildTrayMenu(const CTrayMenuInputs& inputs);

// The service item acts only while the service is stopped or running, not while it changes.
bool IsServiceActionEnabled(const CString& serviceText);
// The link item acts only while the service is not stopped and the link is not changing.
bool IsConnectivityActionEnabled(const CString& serviceText, const CString& linkText);
