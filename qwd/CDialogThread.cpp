/*
 * Builds one message box from values set beforehand and opens it through RunDialog, whose callback
 * handles the result.
 */
#include "CDialogThread.h"

#include "Logger.h"
#include "QwdResource.h"
#include "QwdStrings.h"

IMPLEMENT_DYNCREATE(CDialogThread)

CDialogThread::CDialogThread() = default;
CDialogThread::~CDialogThread() = default;

BOOL CDialogThread::InitInstance()
{
    PV_TRACE("CDialogThread::InitInstance");
    CString text = !m_strCaption.IsEmpty() ? m_strCaption
                   : m_nCaptionID != static_cast<UINT>(-1) ? QwdLoadString(m_nCaptionID)
                                                          : CString();
    UINT type = MB_OK;
    if (m_bPostCloseOnOK)
    {
        CString fatal;
        fatal.Format(QwdLoadString(IDS_APPLICATION_CLOSING).GetString(), text.GetString());
        text = fatal;
        type |= MB_ICONERROR;
    }
    // Held in a member, so the box outlives this call.
    m_pBox = std::make_unique<CMessageBoxDialog>(text, QwdLoadString(IDS_PRODUCT_NAME), type);
    RunDialog(
        *m_pBox,
        [this](INT_PTR result)
        {
            // The on-close call needs OK, the fatal flag and a non-empty function; invoking an
            // empty std::function would throw.
            if (result == IDOK && m_bPostCloseOnOK && m_onClose)
                m_onClose();
        },
        m_bOwned);
    return FALSE;
}
