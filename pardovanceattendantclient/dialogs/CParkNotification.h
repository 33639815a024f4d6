// Tells the operator where a call was parked; "&Page" (IDOK) has the caller start a page.
#pragma once

#include "CDialog.h"

class CParkNotification : public CDialog
{
public:
    explicit CParkNotification(const CString& parkText, CWnd* pParent = nullptr);
};
