// The borderless notice that the PBX configuration has changed, with the connecting animation.
// Enter and Escape do nothing; its thread ends it.
#pragma once

#include "CNoticeWindow.h"

class CConfigurationChangeWarning : public CNoticeWindow
{
public:
    explicit CConfigurationChangeWarning(CWnd* pParent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
};
