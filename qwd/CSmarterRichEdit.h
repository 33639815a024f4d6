// The read-only history of a chat window: rich text whose links are reported, not followed.
#pragma once

#include <QTextBrowser>

#include <functional>

class CSmarterRichEdit : public QTextBrowser
{
public:
    explicit CSmarterRichEdit(QWidget* parent = nullptr);

    // Called with the link's target when a link is clicked.
    void SetLinkHandler(std::function<void(const QUrl&)> handler) { m_linkHandler = std::move(handler); }
    // The characters of the text, as a rich edit counts them.
    int GetTextLength() const;
    void ScrollToEnd();

private:
    std::function<void(const QUrl&)> m_linkHandler;
};
