#pragma once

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

    // Gives a dialog the settings above and the starting selection.
    void configure(QFileDialog& dialog) const;

    // The filter: the last pair of parentheses is the pattern applied, the
    // rest the name shown.
    static const QString NameFilter;
};
