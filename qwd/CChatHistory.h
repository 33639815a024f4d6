// The conversation of a chat window as rich text: a bold date header when a conversation starts,
// then per line a small header (the sender's name and the time, or the text of a system line) and
// the indented body. Own lines are in colour 1, headers in colour 2, the partner's lines bold in the
// partner colour, which joins the colour table with the first partner line (as colour 3).
//
// Every text is inserted as plain text: markup, rich-text control words and control characters in
// a partner's name or message are shown (or dropped) as characters, never interpreted. Web and mail
// addresses in the text become links.
#pragma once

#include "CString.h"

#include <QColor>
#include <QTextDocument>

#include <vector>

class CChatHistory
{
public:
    enum ELineKind
    {
        LineOwn,
        LinePartner,
        LineSystem,
    };

    // The history is emptied before a line when it holds this many characters or more.
    static constexpr int kMaxCharacters = 16384;
    // The body's left indent: 568 twips.
    static constexpr double kBodyIndentPoints = 568 / 20.0;

    static const QColor kOwnColor;     // colour 1: RGB(114, 138, 176)
    static const QColor kHeaderColor;  // colour 2: RGB(175, 184, 201)
    static const QColor kPartnerColor; // RGB(17, 95, 228)

    explicit CChatHistory(QTextDocument* pDocument);

    // Adds one line; dateText starts a new conversation when the history is empty (or full).
    void AddLine(ELineKind kind, const CString& header, const CString& body, const CString& dateText);

    int GetCharacterCount() const;
    bool IsEmpty() const { return GetCharacterCount() == 0; }
    void Clear();

    // The colour table: 1 and 2 from the start, the partner colour added once.
    const std::vector<QColor>& GetColorTable() const { return m_colorTable; }
    // The table index of partner lines (0 until the first partner line).
    int GetPartnerColorIndex() const { return m_nPartnerColorIndex; }

    // The text as it is shown: line ends as "\n", control characters other than tab dropped.
    static QString DisplayText(const CString& text);

private:
    void InsertText(class QTextCursor& cursor, const QString& text, const class QTextCharFormat& format);

    QTextDocument* m_pDocument;
    std::vector<QColor> m_colorTable;
    int m_nPartnerColorIndex = 0;
};
