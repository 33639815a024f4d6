/*
 * Shows a Yes/No message box and posts the matching message; InitInstance reads the fields that
 * the setters fill, so they have to be set before it runs.
 */
#include "CYesNoDialogThread.h"

#include "Logger.h"
#include "QwdStrings.h"

IMPLEMENT_DYNCREATE(CYesNoDialogThread)

CYesNoDialogThread::CYesNoDialogThread() = default;
CYesNoDialogThread::~CYesNoDialogThread() = default;

BOOL CYesNoDialogThread::InitInstance()
{
    PV_TRACE("CYesNoDialogThread::InitInstance");
    CString text = m_nCaptionID != static_cast<UINT>(-1) ? QwdLoadString(m_nCaptionID) : m_strCaption;
    m_pBox = std::make_unique<CMessageBoxDialog>(text, AfxGetAppName(), MB_YESNO);
    RunDialog(*m_pBox, [this](INT_PTR result) {
        if (!m_hDestination)
            return;
        // Any result other than IDYES and IDNO posts nothing.
        if (result == IDYES)
            ::PostMessage(m_hDestination, m_nOnYesMessage, 0, 0);
        else if (result == IDNO)
            ::PostMessage(m_hDestination, m_nOnNoMessage, m_nOnNoWParam, 0);
    });
    return FALSE;
}
