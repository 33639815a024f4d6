/*
 * Opens a notice window with the configuration-changed text and the connecting animation; the base
 * class sets the window up before StartNotice gives it its content.
 */
#include "CConfigurationChangeWarning.h"

#include "Logger.h"
#include "QwdResource.h"
#include "QwdStrings.h"

CConfigurationChangeWarning::CConfigurationChangeWarning(CWnd* pParent)
    : CNoticeWindow(IDD_CONFIGURATION_CHANGE_WARNING, IDC_WARNING_LABEL, IDC_WARNING_ANIMATION, pParent)
{
}

BOOL CConfigurationChangeWarning::OnInitDialog()
{
    PV_TRACE("CConfigurationChangeWarning::OnInitDialog");
    CNoticeWindow::OnInitDialog();
    StartNotice(QwdLoadString(IDS_CONFIGURATION_CHANGED), IDR_AVI_CONNECTING);
    return TRUE;
}
