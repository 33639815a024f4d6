// Mailing the log files from the tray monitor: the shared library's log-mailing dialog, run
// modally with no parent window and the first colour scheme.
#pragma once

void RunEmailLogsDialog();
