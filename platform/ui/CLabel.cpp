/*
 * Draws a label in a chosen colour and can turn it into a mail link; each setter returns the
 * label, so calls can be chained. The link flag set by SetMailLink decides the underline, the
 * cursor and whether a left-button release opens the URL built from the current text. The opener
 * for that URL is one process-wide function behind a mutex, and while none is set the desktop
 * services open it.
 */
#include "CLabel.h"

#include "UiText.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include <mutex>

namespace
{
std::mutex g_openerMutex;
std::function<bool(const QUrl&)> g_opener;
} // namespace

CLabel::CLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

CLabel& CLabel::SetMailLink(BOOL bEnable, BOOL)
{
    m_bMailLink = bEnable != FALSE;
    // font() yields a copy in effect, so the underline shows only once setFont hands it back.
    QFont f = font();
    f.setUnderline(m_bMailLink);
    setFont(f);
    setCursor(m_bMailLink ? QCursor(m_linkCursor) : QCursor(Qt::ArrowCursor));
    return *this;
}

CLabel& CLabel::SetText(const CString& text)
{
    setText(ToQString(text));
    update();
    return *this;
}

CLabel& CLabel::SetTextColor(COLORREF crText)
{
    m_crText = crText;
    QPalette p = palette();
    // A disabled label keeps the disabled colour of the style.
    const QColor color(GetRValue(crText), GetGValue(crText), GetBValue(crText));
    p.setColor(QPalette::Active, QPalette::WindowText, color);
    p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    setPalette(p);
    update();
    return *this;
}

CLabel& CLabel::SetLinkCursor(Qt::CursorShape cursor)
{
    // The shape is stored even while the link is off, so a later SetMailLink picks it up.
    m_linkCursor = cursor;
    if (m_bMailLink)
        setCursor(QCursor(cursor));
    return *this;
}

CLabel& CLabel::SetTransparent(BOOL bSet)
{
    setAutoFillBackground(bSet == FALSE);
    update();
    return *this;
}

QUrl CLabel::MailUrl() const
{
    return QUrl("mailto:" + text().trimmed());
}

void CLabel::SetUrlOpener(std::function<bool(const QUrl&)> opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    g_opener = std::move(opener);
}

void CLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bMailLink || event->button() != Qt::LeftButton || !isEnabled())
    {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // The opener is copied under the lock and called after its release, so an opener that calls
    // SetUrlOpener does not deadlock.
    std::function<bool(const QUrl&)> opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = g_opener;
    }
    const QUrl url = MailUrl();
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}
