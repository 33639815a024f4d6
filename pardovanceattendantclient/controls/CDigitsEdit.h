// An edit for a number of digits only. Whatever else is typed, pasted or preset is left out, and
// the edit's note (a line the dialog places below it) names the characters left out since the
// number was set or emptied, so a number such as "555-0100" does not lose its "-" without a word.
#pragma once

#include <QLineEdit>

class QLabel;

class CDigitsEdit : public QLineEdit
{
public:
    explicit CDigitsEdit(int maxDigits, QWidget* parent = nullptr);

    // The line that tells what was left out; hidden until something is. The dialog places it.
    QLabel* Note() const { return m_pNote; }

    // Sets the text; characters other than digits are left out and named in the note.
    void SetNumberText(const QString& text);

    // The note for the characters left out of a text ("" when none were): each distinct character
    // once, in the order met, a blank named as such.
    static QString NoteFor(const QString& leftOut);

private:
    // Keeps the digits of the text; leftOut gets the rest.
    static QString Digits(const QString& text, QString& leftOut);
    // The digits of the text up to the limit; changed tells whether that is not the text itself.
    QString Kept(const QString& text, QString& leftOut, bool& changed) const;
    void OnEdited(const QString& text);
    void ShowNote();

    QLabel* m_pNote;
    int m_nMaxDigits;
    QString m_leftOut; // what was left out of the number since it was set or emptied
};
