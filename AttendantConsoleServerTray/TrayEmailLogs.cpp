/*
 * Opens the log-mailing dialog and returns once it is closed.
 */
#include "TrayEmailLogs.h"

#include "CEmailLogsDialog.h"
#include "Logger.h"

void RunEmailLogsDialog()
{
    PV_TRACE("RunEmailLogsDialog");
    CEmailLogsDialog dialog(nullptr, PVCDisplayDefault);
    dialog.DoModal();
}
