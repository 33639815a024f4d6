/*
 * Builds the small widgets and prompts that the console's dialogs share. ChooseFile is the one
 * with a changeable path: it asks a replaceable function if one is set and a Qt file dialog
 * otherwise, and both answers then pass the same suffix rule. The widget builders return objects
 * without a parent, which the caller has to place in a layout or window.
 */
#include "DialogKit.h"

#include "CColorButton.h"
#include "CMessageBoxDialog.h"
#include "QwdStrings.h"
#include "QwdTheme.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace DialogKit
{
namespace
{
std::function<QString(FileKind, const QString&)>& Chooser()
{
    // Created on first use, so it does not depend on the order in which static objects are
    // initialised.
    static std::function<QString(FileKind, const QString&)> chooser;
    return chooser;
}
} // namespace

void SetFileChooser(std::function<QString(FileKind kind, const QString& initialName)> chooser)
{
    Chooser() = std::move(chooser);
}

QString ChooseFile(QWidget* parent, FileKind kind, const QString& caption, const QString& initialName,
                   const QString& filter, const QString& defaultSuffix)
{
    QString path;
    if (Chooser())
        path = Chooser()(kind, initialName);
    else
    {
        QFileDialog dialog(parent, caption, initialName, filter);
        // Modal for the window that asked, not for the whole program: the prompts of the dialog
        // threads keep their input.
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setAcceptMode(kind == FileKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(kind == FileKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        path = dialog.selectedFiles().first();
    }
    // The replaceable function knows nothing of the default suffix, so it is applied here: "book"
    // with "csv" becomes "book.csv", while "book.txt" stays as it is.
    if (!path.isEmpty() && kind == FileKind::Save && QFileInfo(path).suffix().isEmpty() &&
        !defaultSuffix.isEmpty())
        path += "." + defaultSuffix;
    return path;
}

CColorButton* ConsoleButton(const QString& text, int nMinWidth)
{
    auto* button = new CColorButton(text);
    button->SetConsoleColors();
    button->setMinimumWidth(nMinWidth);
    return button;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons)
{
    auto* row = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes the buttons to the right.
    row->addStretch(1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    return row;
}

QLabel* Label(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text keeps Qt from reading markup in names or numbers shown by the label.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QwdTheme::Ink());
    label->setPalette(palette);
    return label;
}

CString Caption()
{
    CString caption = QwdLoadString(5142);
    return caption.IsEmpty() ? CString("Halvendrix Console") : caption;
}

void ShowMessage(QWidget* owner, const CString& text)
{
    MessageBox(owner, text, Caption(), MB_OK);
}
} // namespace DialogKit
