/*
 * Fills the notice once, while the dialog initialises, from the message ID held at that moment; a
 * later SetMsgID does not change the text shown.
 */
#include "CGeneralWarning.h"

#include "Logger.h"
#include "QwdResource.h"
#include "QwdStrings.h"

CGeneralWarning::CGeneralWarning(CWnd* pParent)
    : CNoticeWindow(IDD_GENERAL_WARNING, IDC_WARNING_LABEL, IDC_WARNING_ANIMATION, pParent)
{
}

BOOL CGeneralWarning::OnInitDialog()
{
    PV_TRACE("CGeneralWarning::OnInitDialog");
    CNoticeWindow::OnInitDialog();
    StartNotice(QwdLoadString(m_nMsgID), IDR_AVI_CONNECTING);
    SetWindowText(QwdLoadString(IDS_WARNING_TITLE));
    return TRUE;
}
