// An edit for a number of digits only (or digits and a few dialling characters such as "*" and
// "#"). Whatever else is typed, pasted or preset is left out, and the edit's note (a line the dialog
// places below it) names the characters left out since the number was set or emptied, so a number
// such as "555-0100" does not lose its "-" without a word.
#pragma once

#include <QLineEdit>

class QLabel;

class CDigitsEdit : public QLineEdit
{
public:
    // maxDigits bounds the characters kept; alsoKept names the characters kept beside the digits.
    explicit CDigitsEdit(int maxDigits, const QString& alsoKept = QString(), QWidget* parent = nullptr);

    // The line that tells what was left out; hidden until something is. The dialog places it.
    QLabel* Note() const { return m_pNote; }

    // Sets the text; characters not kept are left out and named in the note (an empty text clears
    // the note).
    void SetNumberText(const QString& text);

    // The note for the characters left out of a text ("" when none were): what is taken, then each
    // distinct character left out once, in the order met, a blank named as such.
    static QString NoteFor(const QString& leftOut, const QString& alsoKept = QString());

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Keeps the digits (and the characters kept beside them) of the text; leftOut gets the rest.
    QString Digits(const QString& text, QString& leftOut) const;
    // The digits of the text up to the limit; changed tells whether that is not the text itself.
    QString Kept(const QString& text, QString& leftOut, bool& changed) const;
    void OnEdited(const QString& text);
    void ShowNote();
    // Gives the edit's window the height its contents need at its width, so that the note's
    // lines are never cut off (a wrapped line needs more height the narrower the window is).
    void FitWindowToNote();

    QLabel* m_pNote;
    int m_nMaxDigits;
    QString m_alsoKept;
    QString m_leftOut; // what was left out of the number since it was set or emptied
};
