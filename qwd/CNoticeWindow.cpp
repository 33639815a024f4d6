/*
 * Builds the complete notice in the constructor: a header row with the mark and product name, and
 * below it the animation beside the text. Text and animation stay empty until a derived class
 * calls StartNotice. The panel behind the child widgets is drawn by paintEvent.
 */
#include "CNoticeWindow.h"

#include "QwdResource.h"
#include "QwdStrings.h"
#include "QwdTheme.h"
#include "UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

CNoticeWindow::CNoticeWindow(UINT nIDTemplate, int nLabelID, int nAnimationID, CWnd* pParent)
    : CDialog(nIDTemplate, pParent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    QwdTheme::PrepareWindow(this, false);
    setFixedSize(460, 132);

    auto* brand = new QLabel;
    brand->setPixmap(QwdTheme::Mark(18));
    auto* product = new QLabel(ToQString(QwdLoadString(IDS_PRODUCT_NAME)));
    product->setObjectName("NoticeProduct");
    QFont productFont = product->font();
    productFont.setBold(true);
    productFont.setPointSizeF(productFont.pointSizeF() * 0.95);
    product->setFont(productFont);
    QPalette productPalette = product->palette();
    productPalette.setColor(QPalette::WindowText, QwdTheme::AccentDark());
    product->setPalette(productPalette);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(brand);
    header->addWidget(product);
    header->addStretch(1);

    m_pAnimation = RegisterControl(nAnimationID, new CAnimateCtrl);
    m_pAnimation->setFixedSize(132, 44);
    m_pLabel = RegisterControl(nLabelID, new QLabel);
    m_pLabel->setWordWrap(true);
    // Plain text keeps Qt from reading markup into a string that contains angle brackets.
    m_pLabel->setTextFormat(Qt::PlainText);
    m_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette labelPalette = m_pLabel->palette();
    labelPalette.setColor(QPalette::WindowText, QwdTheme::Ink());
    m_pLabel->setPalette(labelPalette);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(m_pAnimation, 0, Qt::AlignVCenter);
    // The stretch gives the label what the fixed parts leave: 460 less margins of 20 and 18, the
    // animation's 132 and the spacing of 16 is 274 pixels, hence the word wrap.
    body->addWidget(m_pLabel, 1);

    // Installing the layout on this window makes it the parent of the widgets created above
    // without one, so Qt deletes them with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 18, 14);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addLayout(body, 1);
}

void CNoticeWindow::StartNotice(const CString& text, UINT nAnimation)
{
    m_pLabel->setText(ToQString(text));
    m_pAnimation->Open(nAnimation);
    // From the first frame to the last (0xFFFF), repeated until stopped (-1).
    m_pAnimation->Play(0, 0xFFFF, static_cast<UINT>(-1));
}

void CNoticeWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QwdTheme::PaintNoticePanel(painter, rect());
}
