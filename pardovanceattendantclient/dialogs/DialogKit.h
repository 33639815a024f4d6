// Small helpers the console's dialogs share: console-coloured buttons, a row of them, framed
// groups, the caption of their message boxes, and taking a dialog thread down.
#pragma once

#include "CColorButton.h"
#include "CString.h"
#include "CWinThread.h"

#include <QLabel>
#include <QString>

#include <functional>
#include <memory>

class QHBoxLayout;

namespace DialogKit
{
// A push button in the console's colours.
CColorButton* ConsoleButton(const QString& text, int nMinWidth = 92);
// A right-aligned row of the buttons.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);
// A label in the console's heading ink.
QLabel* Label(const QString& text);
// The caption of the console dialogs' message boxes (the shared library's string 5142).
CString Caption();
// An OK message box of a console dialog.
void ShowMessage(QWidget* owner, const CString& text);

// Asks for a file to open or to save (the save dialog asks before overwriting); an empty text
// when the user cancels. A file without a suffix gets the default suffix.
enum class FileKind
{
    Open,
    Save
};
QString ChooseFile(QWidget* parent, FileKind kind, const QString& caption, const QString& initialName,
                   const QString& filter, const QString& defaultSuffix);
// Tests answer the file dialogs themselves; an empty function restores the dialogs.
void SetFileChooser(std::function<QString(FileKind kind, const QString& initialName)> chooser);
} // namespace DialogKit

// Takes down a dialog thread: posts WM_QUIT, waits at most 2000 ms and empties the pointer
// whether or not the thread ended. Nothing happens for an empty pointer or an ended thread.
template <class Thread> void StopDialogThread(std::shared_ptr<Thread>& thread, DWORD timeout = 2000)
{
    if (!thread)
        return;
    if (!thread->HasEnded())
    {
        thread->PostThreadMessage(WM_QUIT, 0, 0);
        thread->WaitForEnd(timeout);
    }
    thread.reset();
}
