// The about box of the tray monitor: the picture, the program's icon, a fixed notice and the
// version text.
#pragma once

#include "CDialog.h"

class CAboutCommMgr : public CDialog
{
public:
    explicit CAboutCommMgr(CWnd* pParent = nullptr);

    // The text of the version line (control 1452).
    CString m_strVersion;

protected:
    BOOL OnInitDialog() override;
};
