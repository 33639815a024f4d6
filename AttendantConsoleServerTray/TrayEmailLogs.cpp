#include "TrayEmailLogs.h"

#include "CMessageBoxDialog.h"
#include "Logger.h"

// The shared library does not offer its log-mailing dialog (CEmailLogsDialog) yet. Until it does,
// the command says so instead of failing silently; then this becomes:
//     CEmailLogsDialog dialog(nullptr, 0);
//     dialog.DoModal();
void RunEmailLogsDialog()
{
    PV_TRACE("RunEmailLogsDialog");
    PV_LOG_ERR << "Mailing the logs is not available in this build";
    MessageBox(nullptr, "Mailing the log files is not available in this version.",
               "Halvendrix Console Communications Manager", MB_OK | MB_ICONINFORMATION);
}
