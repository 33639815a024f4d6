// An edit that keeps only texts matching its regular expression as a whole. Any change that
// makes the text stop matching (typing, pasting, setting it) is taken back at once: the last
// accepted text returns, the caret steps back one place and the edit beeps.
#pragma once

#include "CString.h"

#include <QLineEdit>

#include <functional>

class CFilteredEdit : public QLineEdit
{
public:
    explicit CFilteredEdit(QWidget* parent = nullptr);

    void SetRegularExpression(const CString& pattern);

    // Whether the whole text matches the pattern (default regular-expression syntax); an invalid
    // pattern matches nothing.
    static bool Matches(const CString& text, const CString& pattern);

    // Replaces the beep (tests count beeps); an empty function restores the desktop beep.
    static void SetBeepHandler(std::function<void()> beep);

private:
    void OnUpdate();

    CString m_strFilter;
    CString m_strLastAccepted;
    bool m_bReverting = false;
};
