// A static text drawn in a chosen colour, optionally as a mail link: a click opens the desktop's
// mail program on a new message to "mailto:" and the label's text. The text is plain text.
#pragma once

#include "CString.h"
#include "UiTypes.h"

#include <QLabel>

#include <functional>

class QUrl;

class CLabel : public QLabel
{
public:
    explicit CLabel(QWidget* parent = nullptr);

    CLabel& SetMailLink(BOOL bEnable, BOOL bNotifyParent);
    CLabel& SetText(const CString& text);
    CLabel& SetTextColor(COLORREF crText);
    CLabel& SetLinkCursor(Qt::CursorShape cursor);
    CLabel& SetTransparent(BOOL bSet);

    bool IsMailLink() const { return m_bMailLink; }
    COLORREF GetTextColor() const { return m_crText; }
    // The address a click opens.
    QUrl MailUrl() const;
    // Opens URLs (QDesktopServices by default; tests record them).
    static void SetUrlOpener(std::function<bool(const QUrl&)> opener);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_bMailLink = false;
    COLORREF m_crText = RGB(0, 0, 0);
    Qt::CursorShape m_linkCursor = Qt::PointingHandCursor;
};
