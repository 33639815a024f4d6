/*
 * Guards an edit's text by checking it after each change and putting back the last accepted text
 * when the check fails. The textChanged signal leads to OnUpdate, which asks Matches and then
 * either remembers the text or restores the remembered one, with a flag that keeps the restore
 * from being checked in turn. The beep handler is one for all edits.
 */
#include "CFilteredEdit.h"

#include "Logger.h"
#include "UiText.h"

#include <QApplication>

#include <boost/regex.hpp>

namespace
{
std::function<void()>& BeepHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

CFilteredEdit::CFilteredEdit(QWidget* parent) : QLineEdit(parent)
{
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { OnUpdate(); });
}

void CFilteredEdit::SetRegularExpression(const CString& pattern)
{
    // The text already shown is not checked again; the pattern counts from the next change.
    m_strFilter = pattern;
}

bool CFilteredEdit::Matches(const CString& text, const CString& pattern)
{
    try
    {
        boost::regex expression(pattern.GetString());
        return boost::regex_match(std::string(text.GetString()), expression);
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "invalid filter '" << pattern.GetString() << "': " << e.what();
        return false;
    }
}

void CFilteredEdit::SetBeepHandler(std::function<void()> beep)
{
    BeepHandler() = std::move(beep);
}

void CFilteredEdit::OnUpdate()
{
    if (m_bReverting)
        return;
    CString text = FromQString(this->text());
    if (text == m_strLastAccepted)
        return;
    int start = selectionStart() >= 0 ? selectionStart() : cursorPosition();
    int end = selectionStart() >= 0 ? selectionStart() + selectionLength() : cursorPosition();
    if (Matches(text, m_strFilter))
    {
        m_strLastAccepted = text;
        return;
    }
    m_bReverting = true;
    setText(ToQString(m_strLastAccepted));
    m_bReverting = false;
    int length = static_cast<int>(this->text().size());
    // With "12" accepted and an "x" typed at its end, the caret is at 3 and goes back to 2.
    int from = std::clamp(start - 1, 0, length);
    int to = std::clamp(end - 1, 0, length);
    if (from == to)
        setCursorPosition(from);
    else
        setSelection(from, to - from);
    if (BeepHandler())
        BeepHandler()();
    else
        QApplication::beep();
}
