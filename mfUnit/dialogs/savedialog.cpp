#include "savedialog.h"

#include <QFileDialog>

const QString TSaveDialog::NameFilter = QStringLiteral("Все файлы (*.*) (*)");

void TSaveDialog::configure(QFileDialog& dialog) const
{
    if (!lastState.isEmpty())
        dialog.restoreState(lastState);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setDefaultSuffix(QString());
    dialog.setNameFilter(NameFilter);
    dialog.selectNameFilter(NameFilter);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
}

bool TSaveDialog::Execute(QWidget* owner)
{
    QFileDialog dialog(owner);
    configure(dialog);
    const int result = dialog.exec();
    lastState = dialog.saveState();
    // After the replace question the window manager may leave no window active;
    // the owner's window asks for it back, so that the keyboard works at once.
    if (owner)
        owner->window()->activateWindow();
    if (result != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return false;
    FileName = files.first();
    return true;
}
