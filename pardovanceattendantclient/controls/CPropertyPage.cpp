/*
 * Embeds a dialog in its sheet as a plain child widget, tells the sheet of changes and swallows
 * the keys that would close a dialog.
 */
#include "CPropertyPage.h"

#include "CTreePropSheet.h"

#include <QKeyEvent>

CPropertyPage::CPropertyPage(UINT nIDTemplate, const CString& caption)
    : CDialog(nIDTemplate, nullptr), m_strCaption(caption)
{
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(false);
}

void CPropertyPage::SetModified(BOOL bChanged)
{
    // FALSE takes nothing back, and a page outside a sheet does nothing here.
    if (bChanged && m_pSheet)
        m_pSheet->OnPageModified();
}

void CPropertyPage::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
