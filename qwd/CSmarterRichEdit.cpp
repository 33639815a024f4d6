/*
 * Shows read-only rich text and passes activated links to the owner's handler; without a handler
 * they do nothing.
 */
#include "CSmarterRichEdit.h"

#include <QScrollBar>

CSmarterRichEdit::CSmarterRichEdit(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // Otherwise QTextBrowser would load the target itself and replace the text shown.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (m_linkHandler)
            m_linkHandler(url);
    });
}

int CSmarterRichEdit::GetTextLength() const
{
    return static_cast<int>(document()->toPlainText().size());
}

void CSmarterRichEdit::ScrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    // The maximum is the scroll position that shows the last line.
    bar->setValue(bar->maximum());
}
