/*
 * Checks how TSaveDialog sets up a QFileDialog, what Execute returns, and what it remembers
 * between runs. Tests that need no answer call configure on a dialog of their own and inspect it.
 * The others arm a WhenModal handler first and then call Execute, which blocks until that handler,
 * run by a timer inside the dialog's event loop, closes the dialog. Handlers only record and act;
 * the comparing follows once Execute has returned.
 */
#include "application.h"
#include "savedialog.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::AnswerMessageBox;
using TestSupport::SeenBox;
using TestSupport::WhenModal;

namespace {

// WriteOnly creates an empty file, and would truncate one already there; the destructor closes it.
// False means the file could not be opened.
bool Touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The names that the dialog lists in its folder view.
QStringList ListedNames(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    // The marker text turns a missing view into a readable mismatch instead of a null dereference.
    if (!view)
        return {"<no list view>"};
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    // The sort is case-sensitive, so capitals come first: README, font, font.h.
    names.sort();
    return names;
}

// As a person does it: types the full path into the name field (selectFile()
// leaves a field that has the focus alone).
void TypeName(QFileDialog* dialog, const QString& path)
{
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    else
        dialog->selectFile(path);
}

} // namespace

// Qt Test runs each private slot as a test, apart from the special names: initTestCase runs once
// before them all, and execute_data supplies the rows for execute.
class SaveDialogTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settings();
    void showsTheFilterAndListsEveryFile();
    void execute_data();
    void execute();
    void opensAgainWithTheLastConfirmedPath();
    void carriesItsHistoryToTheNextDialog();
};

// As in the program: Qt keeps nothing in the user's settings, so that what
// one dialog hands the next is TSaveDialog's own doing.
void SaveDialogTests::initTestCase()
{
    TApplication::keepNoSettings();
}

void SaveDialogTests::settings()
{
    TSaveDialog saveDialog;
    QVERIFY(saveDialog.FileName.isEmpty());
    QFileDialog dialog;
    saveDialog.configure(dialog);
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
    // The options are negative, so both being unset means that replacing a file is confirmed and a
    // native dialog is allowed.
    QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(!dialog.testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(dialog.defaultSuffix().isEmpty());
    QCOMPARE(dialog.nameFilters().size(), 1);
}

// Qt's own dialog, as on a desktop without a native one: the one filter reads
// "Все файлы (*.*)" and still lists names without a dot.
void SaveDialogTests::showsTheFilterAndListsEveryFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(Touch(folder.filePath("font")));
    QVERIFY(Touch(folder.filePath("font.h")));
    QVERIFY(Touch(folder.filePath("README")));

    TSaveDialog saveDialog;
    saveDialog.FileName = folder.filePath("font");
    QFileDialog dialog;
    saveDialog.configure(dialog);
    // Set before show(), because the child widgets looked up by name below belong to Qt's own
    // dialog and not to a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();

    auto* filterBox = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(filterBox);
    QCOMPARE(filterBox->count(), 1);
    QCOMPARE(filterBox->currentText(), QStringLiteral("Все файлы (*.*)"));
    QCOMPARE(dialog.directory().absolutePath(), folder.path());
    auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameEdit);
    QCOMPARE(nameEdit->text(), QStringLiteral("font"));
    // QFileSystemModel fills in its rows asynchronously, so the comparison is retried until it
    // holds or times out.
    QTRY_COMPARE(ListedNames(dialog), (QStringList{"README", "font", "font.h"}));
}

void SaveDialogTests::execute_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("replaceAnswer"); // empty when no question is expected
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("new name without extension") << "font" << false << QString() << true;
    QTest::newRow("existing file, replace: Yes") << "font" << true << "Yes" << true;
    QTest::newRow("existing file, replace: No, then cancel") << "font" << true << "No" << false;
    // The empty name tells the handler in execute() to reject the dialog at once.
    QTest::newRow("cancelled") << QString() << false << QString() << false;
}

void SaveDialogTests::execute()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QString, replaceAnswer);
    QFETCH(bool, confirmed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (exists)
        QVERIFY(Touch(folder.filePath(name)));
    QWidget owner;
    owner.show();

    TSaveDialog saveDialog;
    // Differs from the name in every row, so a cancelled run can show that FileName was left as it
    // was.
    const QString before = folder.filePath("earlier");
    saveDialog.FileName = before;
    SeenBox replaceQuestion;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        TypeName(dialog, folder.filePath(name));
        // Must be armed before accept(), which does not return while the replace question is open;
        // the answer comes from a timer in that question's event loop.
        if (!replaceAnswer.isEmpty())
            AnswerMessageBox(replaceAnswer == "Yes" ? QMessageBox::Yes : QMessageBox::No,
                             &replaceQuestion);
        // QFileDialog declares accept() protected; through the public QDialog one the virtual call
        // still reaches its override.
        static_cast<QDialog*>(dialog)->accept();
        // Answering No leaves the file dialog open, so it is rejected here to let Execute return
        // false.
        if (dialog->isVisible())
            dialog->reject();
    });

    QCOMPARE(saveDialog.Execute(&owner), confirmed);
    QCOMPARE(replaceQuestion.count, replaceAnswer.isEmpty() ? 0 : 1);
    QCOMPARE(saveDialog.FileName, confirmed ? folder.filePath(name) : before);
    if (!name.isEmpty())
        QCOMPARE(QFileInfo::exists(folder.filePath(name)), exists); // the dialog writes nothing
}

void SaveDialogTests::opensAgainWithTheLastConfirmedPath()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QWidget owner;
    owner.show();
    TSaveDialog saveDialog;

    QStringList startingSelections;
    const auto confirm = [&](const QString& path) {
        // The path is captured by value because the handler runs after confirm has returned; the
        // list is captured by reference and outlives each Execute call.
        WhenModal<QFileDialog>([&, path](QFileDialog* dialog) {
            // Read before anything is typed, so it is the selection the dialog opened with;
            // value(0) gives an empty string if there is none.
            startingSelections << dialog->selectedFiles().value(0);
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                TypeName(dialog, path);
                static_cast<QDialog*>(dialog)->accept();
            }
        });
    };

    confirm(folder.filePath("first"));
    QVERIFY(saveDialog.Execute(&owner));
    confirm(QString());
    QVERIFY(!saveDialog.Execute(&owner));
    confirm(folder.filePath("second"));
    QVERIFY(saveDialog.Execute(&owner));
    confirm(QString());
    QVERIFY(!saveDialog.Execute(&owner));

    QCOMPARE(startingSelections.size(), 4);
    // Entry 1 follows the confirmed "first". Entry 2 follows a cancelled dialog and still shows
    // "first", so cancelling does not disturb the path. Entry 3 follows "second". Entry 0 has no
    // earlier confirmation to be compared with.
    QCOMPARE(startingSelections[1], folder.filePath("first"));
    QCOMPARE(startingSelections[2], folder.filePath("first"));
    QCOMPARE(startingSelections[3], folder.filePath("second"));
    QCOMPARE(saveDialog.FileName, folder.filePath("second"));
}

// Each dialog's last folder joins the history of the next, which opens in
// the last of them, cancelled dialogs included; no settings hold any of it.
void SaveDialogTests::carriesItsHistoryToTheNextDialog()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    QWidget owner;
    owner.show();
    TSaveDialog saveDialog;

    for (const QString& folder : {first.path(), second.path()}) {
        WhenModal<QFileDialog>([folder](QFileDialog* dialog) {
            // Only the folder changes and nothing is confirmed, so whatever the next dialog
            // receives comes from a cancelled one.
            dialog->setDirectory(folder);
            dialog->reject();
        });
        QVERIFY(!saveDialog.Execute(&owner));
    }
    QStringList history;
    QString directory;
    // The third dialog is only observed: its state is copied out before it closes and compared
    // afterwards, since a failed check in here would skip reject() and leave Execute waiting.
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        history = dialog->history();
        directory = dialog->directory().absolutePath();
        dialog->reject();
    });
    QVERIFY(!saveDialog.Execute(&owner));

    QVERIFY2(history.contains(first.path()) && history.contains(second.path()),
             qPrintable(history.join(", ")));
    QCOMPARE(directory, second.path());
    // Qt's file dialog normally keeps its state in a group of these user settings, so no groups at
    // all means nothing was stored there.
    const QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    QCOMPARE(qtSettings.childGroups(), QStringList());
}

QTEST_MAIN(SaveDialogTests)
#include "savedialog_tests.moc"
