// The console's notices that the operator reads when she likes (her call log cannot be written,
// calls wait to be written to it, calls of an earlier session were found): a small window at an
// edge of the screen beside the main window, never over it, that takes neither the focus nor the
// keyboard; when the main window moves or grows, it moves out of its way. Notices add up in it
// until she closes it with its button.
#pragma once

#include <QWidget>

class QLabel;

class CConsoleNotices : public QWidget
{
public:
    // The main window: the notices are placed beside it.
    explicit CConsoleNotices(QWidget* mainWindow);

    // Adds the text to what the window shows and shows it (again) without taking the focus.
    void AddNotice(const QString& text);
    QString Text() const;

protected:
    // The main window moved, was resized or shown: the notice moves out of its way.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    QWidget* m_pMainWindow;
    QLabel* m_pText;
};
