// Hands a mail to the desktop's mail program (xdg-email, found on PATH), which shows it in its
// compose window: the To, Cc and Bcc lists and the attachments are ";"-separated, the subject is
// cut to 256 characters. The program is run with an argument vector, never through a shell.
//
// True when the mail program took the mail: xdg-email ended with 0, or still runs after the
// time-out (a mail program in the foreground); false when it is missing or failed.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>
#include <vector>

bool SendMapiMail(CString to, CString cc, CString bcc, CString subject, CString attachments, CString body);

// The arguments SendMapiMail gives the mail program.
std::vector<std::string> MailProgramArguments(const CString& to, const CString& cc, const CString& bcc,
                                              const CString& subject, const CString& attachments,
                                              const CString& body);
// How long SendMapiMail waits for the mail program (default 20000 ms).
void SetMailProgramTimeout(DWORD timeoutMs);
