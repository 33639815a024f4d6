// Tells the operator where the minimized console went, with "Do not show this window again".
#pragma once

#include "CDialog.h"

class QCheckBox;

class CMinimizeInfo : public CDialog
{
public:
    explicit CMinimizeInfo(CWnd* pParent = nullptr);

    void SetInfoText(const CString& text) { m_strInfo = text; }
    bool GetShowAgain() const { return m_bShowAgain; }
    QCheckBox* GetCheckBox() const { return m_pDoNotShow; }

protected:
    BOOL OnInitDialog() override;

private:
    CString m_strInfo;
    bool m_bShowAgain = true;
    QCheckBox* m_pDoNotShow;
};
