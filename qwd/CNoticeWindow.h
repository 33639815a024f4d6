// A borderless notice of the shared library: the product's name, a looping animation and one
// text, inside a frame. The please-wait, configuration-change and server-search windows are
// notices.
#pragma once

#include "CAnimateCtrl.h"
#include "CDialog.h"

class QLabel;

class CNoticeWindow : public CDialog
{
public:
    CNoticeWindow(UINT nIDTemplate, int nLabelID, int nAnimationID, CWnd* pParent = nullptr);

    QLabel* GetLabel() const { return m_pLabel; }
    CAnimateCtrl* GetAnimation() const { return m_pAnimation; }

protected:
    // Shows the text and plays the animation resource without end.
    void StartNotice(const CString& text, UINT nAnimation);
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_pLabel;
    CAnimateCtrl* m_pAnimation;
};
