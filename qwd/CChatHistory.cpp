/*
 * Appends conversation lines to a QTextDocument as formatted plain text. AddLine makes room, adds
 * the partner colour on first need, then writes the date, header and body, each cleaned by
 * DisplayText and split by InsertText into plain pieces and links. The document itself is the
 * record of what has been said: emptiness and length are read from it, so a cleared document
 * starts a new conversation with the next line.
 */
#include "CChatHistory.h"

#include "UiText.h"

#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

const QColor CChatHistory::kOwnColor(114, 138, 176);
const QColor CChatHistory::kHeaderColor(175, 184, 201);
const QColor CChatHistory::kPartnerColor(17, 95, 228);

namespace
{
const char* const kFontFamily = "Arial";

QTextCharFormat Format(const QColor& color, bool bold, double points)
{
    QTextCharFormat f;
    f.setFontFamilies({kFontFamily});
    f.setForeground(color);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    f.setFontPointSize(points);
    return f;
}

// The body indent of 28.4 points becomes 28.4 * 96 / 72, about 37.9 pixels.
QTextBlockFormat Block(double indentPoints)
{
    QTextBlockFormat b;
    // Points to pixels at 96 dots per inch, as the document lays out.
    b.setLeftMargin(indentPoints * 96.0 / 72.0);
    b.setTopMargin(0);
    b.setBottomMargin(0);
    return b;
}

// Web and mail addresses: what the history turns into links.
const QRegularExpression& LinkPattern()
{
    static const QRegularExpression pattern(R"((?:https?://|mailto:|www\.)[^\s<>"']+)",
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
} // namespace

CChatHistory::CChatHistory(QTextDocument* pDocument) : m_pDocument(pDocument)
{
    // Entry 0 is a placeholder, so that colours 1 and 2 sit at their own numbers and the partner
    // colour lands at 3.
    m_colorTable = {QColor(), kOwnColor, kHeaderColor};
}

int CChatHistory::GetCharacterCount() const
{
    return static_cast<int>(m_pDocument->toPlainText().size());
}

void CChatHistory::Clear()
{
    m_pDocument->clear();
}

QString CChatHistory::DisplayText(const CString& text)
{
    QString shown = ToQString(text);
    // Pairs go first: replacing single returns first would turn one \r\n into two line breaks.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    QString out;
    out.reserve(shown.size());
    for (QChar c : shown)
    {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7F || (u >= 0x80 && u < 0xA0))
            continue;
        out.append(c);
    }
    return out;
}

void CChatHistory::InsertText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format)
{
    // Plain text only; the addresses in it become links to themselves.
    int at = 0;
    QRegularExpressionMatchIterator it = LinkPattern().globalMatch(text);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        QString link = match.captured(0);
        // Punctuation that ends a sentence is not part of the address.
        while (!link.isEmpty() && QString(".,;:!?)]}").contains(link.back()))
            link.chop(1);
        if (link.isEmpty())
            continue;
        cursor.insertText(text.mid(at, match.capturedStart(0) - at), format);
        QTextCharFormat anchor = format;
        anchor.setAnchor(true);
        anchor.setAnchorHref(link.startsWith("www.", Qt::CaseInsensitive) ? "http://" + link : link);
        anchor.setFontUnderline(true);
        cursor.insertText(link, anchor);
        // Trimmed punctuation is left for the next plain piece: a match at 4 of 16 characters that
        // ends in a full stop gives a link of 15, and at becomes 19, the position of the stop.
        at = static_cast<int>(match.capturedStart(0) + link.size());
    }
    cursor.insertText(text.mid(at), format);
}

void CChatHistory::AddLine(ELineKind kind, const CString& header, const CString& body, const CString& dateText)
{
    // The length is tested before adding, so one line may carry the history past the limit: at
    // 16383 characters it still grows, at 16384 it is emptied first and the date header is written
    // again.
    if (GetCharacterCount() >= kMaxCharacters)
        Clear();
    if (kind == LinePartner && m_nPartnerColorIndex == 0)
    {
        m_colorTable.push_back(kPartnerColor);
        m_nPartnerColorIndex = static_cast<int>(m_colorTable.size()) - 1;
    }

    QTextCursor cursor(m_pDocument);
    cursor.movePosition(QTextCursor::End);
    const bool bStart = IsEmpty();
    if (bStart)
    {
        // The conversation starts: the bold date header.
        cursor.setBlockFormat(Block(0));
        InsertText(cursor, DisplayText(dateText), Format(kOwnColor, true, 11));
        cursor.insertBlock(Block(0));
    }
    else
        cursor.insertBlock(Block(0));
    InsertText(cursor, DisplayText(header), Format(kHeaderColor, false, 8));
    cursor.insertBlock(Block(kBodyIndentPoints));
    const bool bPartner = kind == LinePartner;
    InsertText(cursor, DisplayText(body), Format(bPartner ? kPartnerColor : kOwnColor, bPartner, 11));
}
