#include "CDigitsEdit.h"

#include <QLabel>
#include <QLayout>

#include <algorithm>

CDigitsEdit::CDigitsEdit(int maxDigits, const QString& alsoKept, QWidget* parent)
    : QLineEdit(parent), m_pNote(new QLabel), m_nMaxDigits(maxDigits), m_alsoKept(alsoKept)
{
    // The length is bounded on the digits, not on what is typed or pasted: "+1 (555) 0100" keeps
    // all its digits.
    m_pNote->setWordWrap(true);
    m_pNote->setAccessibleName("Number note");
    m_pNote->hide();
    // The note belongs to the edit's dialog once placed there; until then the edit owns it.
    m_pNote->setParent(this);
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { OnEdited(text); });
}

QString CDigitsEdit::Digits(const QString& text, QString& leftOut) const
{
    QString digits;
    for (QChar c : text)
    {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || m_alsoKept.contains(c))
            digits += c;
        else
            leftOut += c;
    }
    return digits;
}

QString CDigitsEdit::Kept(const QString& text, QString& leftOut, bool& changed) const
{
    QString digits = Digits(text, leftOut);
    // Digits past the limit go as they did with a length limit of the edit itself.
    digits.truncate(m_nMaxDigits);
    changed = digits != text;
    return digits;
}

QString CDigitsEdit::NoteFor(const QString& leftOut, const QString& alsoKept)
{
    QStringList names;
    QString seen;
    for (QChar c : leftOut)
    {
        if (seen.contains(c))
            continue;
        seen += c;
        names << (c.isSpace() ? QString("blanks") : "\"" + QString(c) + "\"");
    }
    if (names.isEmpty())
        return QString();
    QString list = names.size() == 1 ? names.front()
                                     : names.mid(0, names.size() - 1).join(", ") + " and " + names.back();
    QStringList taken{"digits"};
    for (QChar c : alsoKept)
        taken << "\"" + QString(c) + "\"";
    const QString takenText =
        taken.size() == 1 ? taken.front() : taken.mid(0, taken.size() - 1).join(", ") + " and " + taken.back();
    return "Only " + takenText + " are taken here: " + list +
           (names.size() == 1 && !leftOut.front().isSpace() ? " was" : " were") + " left out.";
}

void CDigitsEdit::SetNumberText(const QString& text)
{
    m_leftOut.clear();
    bool changed = false;
    setText(Kept(text, m_leftOut, changed));
    ShowNote();
}

void CDigitsEdit::OnEdited(const QString& text)
{
    QString leftOut;
    bool changed = false;
    const QString digits = Kept(text, leftOut, changed);
    if (changed)
    {
        // The caret stays after the digits it followed.
        QString before;
        const int caret = std::min<int>(Digits(text.left(cursorPosition()), before).size(), digits.size());
        setText(digits);
        setCursorPosition(caret);
    }
    // The note stays while the number is typed on, naming everything left out of it; an emptied
    // edit starts afresh.
    if (digits.isEmpty() && leftOut.isEmpty())
        m_leftOut.clear();
    m_leftOut += leftOut;
    ShowNote();
}

void CDigitsEdit::ShowNote()
{
    const QString note = NoteFor(m_leftOut, m_alsoKept);
    m_pNote->setText(note);
    m_pNote->setVisible(!note.isEmpty());
    FitWindowToNote();
}

void CDigitsEdit::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    FitWindowToNote();
}

void CDigitsEdit::FitWindowToNote()
{
    // The toolkit sizes a window for the width its contents would like; a dialog of a fixed
    // width is narrower than a note's one long line would like, and the note's second line then
    // has no room. The height is taken for the width the window has.
    QWidget* window = this->window();
    QLayout* layout = window ? window->layout() : nullptr;
    if (!layout || window == this || !window->isVisible() || m_pNote->window() != window)
        return;
    layout->activate();
    if (!layout->hasHeightForWidth())
        return;
    const int height = std::max(layout->totalHeightForWidth(window->width()), window->minimumHeight());
    if (height != window->height())
        window->resize(window->width(), height);
}
