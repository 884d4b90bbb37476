#pragma once

#include <QByteArray>
#include <QString>

class QFileDialog;
class QWidget;

// The save dialog of the result list: one filter shown as "Все файлы (*.*)"
// that lists every file, names without a dot included; it asks before
// replacing a file and adds no extension. The desktop's native dialog where
// there is one, Qt's own otherwise.
class TSaveDialog
{
public:
    // The full path that the user last confirmed, also when the write that
    // followed failed; the next dialog opens with it. Empty at first.
    QString FileName;

    // Runs the dialog modally over owner. True when the user confirmed a
    // name, which is then in FileName; false when the dialog was cancelled
    // or failed, and FileName stays as it was.
    bool Execute(QWidget* owner);

    // Test seam: gives a dialog the settings above, the last dialog's state
    // and the starting selection, for the tests to read without showing it.
    void configure(QFileDialog& dialog) const;

    // Test seam: the filter. The last pair of parentheses is the pattern
    // applied, the rest the name shown.
    static const QString NameFilter;

private:
    // The last dialog's saveState(): its folder history, view and sidebar.
    // The run keeps them here; Qt would keep them in the user's settings,
    // which the application sets aside.
    QByteArray lastState;
};
