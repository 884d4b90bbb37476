#include "application.h"
// The result list as a person uses it through the window: Add, typing and
// pasting, saving through the dialog (checked on the file's bytes), clearing,
// every way of closing with the question it asks, and the end of a desktop
// session with the list unsaved.
#include "filetestsupport.h"
#include "glyph.h"
#include "mainform.h"
#include "scriptedmanager.h"
#include "testsupport.h"
#include "textsteps.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

const QByteArray EmptyRecordLine = " {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                                   "0x00, 0x00, 0x00, 0x00},\r\n";

// The line a record of these rows makes in the saved file.
QByteArray RecordLine(const RowValues& rows)
{
    QByteArray line = " {";
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        line += "0x" + QByteArray::number(rows[row], 16).rightJustified(2, '0').toUpper();
        line += row + 1 < GlyphCells::Rows ? ", " : "},\r\n";
    }
    return line;
}

// Yes to the save dialog's question before replacing a file; the message box
// that follows is answered with Ok and kept in `error`.
void ReplaceAndAnswerError(SeenBox* error)
{
    WhenModal<QMessageBox>(
        [error](QMessageBox* box) {
            AnswerMessageBox(QMessageBox::Ok, error);
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->close();
        },
        error->answering.armed());
}

// File checks follow the effective user: root acts as nobody while this
// lives, and comes back through the saved user id.
class EffectiveNobody
{
public:
    EffectiveNobody()
    {
        const passwd* nobody = ::getpwnam("nobody");
        active = nobody && ::setegid(nobody->pw_gid) == 0 && ::seteuid(nobody->pw_uid) == 0;
    }
    ~EffectiveNobody()
    {
        if (::seteuid(0) != 0 || ::setegid(0) != 0)
            qFatal("cannot return to root: %s", std::strerror(errno));
    }
    EffectiveNobody(const EffectiveNobody&) = delete;
    EffectiveNobody& operator=(const EffectiveNobody&) = delete;
    bool isActive() const { return active; }

private:
    bool active = false;
};

// Counts the message boxes shown while it lives; any after the first is
// answered No at once, so that a test of one question cannot hang on a
// second.
class BoxCounter : public QObject
{
    Q_OBJECT

public:
    BoxCounter() { qApp->installEventFilter(this); }
    ~BoxCounter() override { qApp->removeEventFilter(this); }
    BoxCounter(const BoxCounter&) = delete;
    BoxCounter& operator=(const BoxCounter&) = delete;

    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && ++shown > 1)
            QMetaObject::invokeMethod(
                box, [box] { box->done(QMessageBox::No); }, Qt::QueuedConnection);
        return false;
    }
};

const QString UnsavedQuestion = QStringLiteral(
    "Текущий список символов не сохранен. Вы действительно хотите завершить работу программы?");

} // namespace

class ResultListHandlersTests : public QObject, public ShownWindow
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void savedBytes_data();
    void savedBytes();
    void recordsMakeLinesOf88Bytes_data();
    void recordsMakeLinesOf88Bytes();
    void savingOverALongerFileLeavesOnlyTheText();
    void cancelWritesNothingAndKeepsTheListUnsaved();
    void failedSaveReportsKeepsTheOldFileAndReusesThePath();
    void failedReplaceKeepsTheOldFileAndTheListUnsaved_data();
    void failedReplaceKeepsTheOldFileAndTheListUnsaved();
    void closeAsks_data();
    void closeAsks();
    void closeAnswers_data();
    void closeAnswers();
    void clearAll_data();
    void clearAll();
    void logOffAsksOnceAndDieCloses();
    void closeAfterTheManagerAsksAgain_data();
    void closeAfterTheManagerAsksAgain();
    void oneQuestionAtATime_data();
    void oneQuestionAtATime();
    void logOffInhibitorOnlyWithoutManager_data();
    void logOffInhibitorOnlyWithoutManager();

private:
    void save(const QString& path);
    QString runSteps(const QStringList& steps);
    QString joinSession(ScriptedManager& manager, const QStringList& arguments = {});
    QString runSession(ScriptedManager& manager, const QStringList& steps);

    // The boxes that runSession's "answer" steps answered.
    std::unique_ptr<SeenBox> sessionBoxes;
    std::unique_ptr<QTemporaryDir> folderOwner;
    QDir folder;
};

// The save dialogs of these tests keep no settings in the home folder of
// whoever runs them, as the program's own do not.
void ResultListHandlersTests::initTestCase()
{
    TApplication::keepNoSettings();
    // The window's log-off inhibitor finds no portal: the tests hold back no
    // log-off of the desktop they run on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
}

void ResultListHandlersTests::init()
{
    QCoreApplication::setApplicationName(QStringLiteral("PIXORANTE"));
    folderOwner = std::make_unique<QTemporaryDir>();
    QVERIFY(folderOwner->isValid());
    folder.setPath(folderOwner->path());
    sessionBoxes = std::make_unique<SeenBox>();
    QVERIFY(showWindow());
}

void ResultListHandlersTests::cleanup()
{
    sessionBoxes.reset();
    closeWindow();
}

void ResultListHandlersTests::save(const QString& path)
{
    AnswerSaveDialog(path);
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
}

// The text control's steps (textsteps.h) on the window's list, and the
// window's own: "add" (Добавить), "letterF" (the glyph becomes the letter F),
// "save" (to a file in the test's folder), "cancelsave" (the save dialog
// cancelled), "clearall" (Очистить все, answered Yes), "draw" (a click on the
// grid and a shift).
QString ResultListHandlersTests::runSteps(const QStringList& steps)
{
    return RunTextSteps(
        *form->MemoResult, steps,
        {{"add", [this](const QString&) { QTest::mouseClick(form->btnAdd, Qt::LeftButton); }},
         {"letterF", [this](const QString&) { LoadGlyph(state->Glyph, LetterF); }},
         {"save",
          [this](const QString&) { save(folder.absoluteFilePath(QStringLiteral("saved"))); }},
         {"cancelsave", [this](const QString&) { save(QString()); }},
         {"clearall",
          [this](const QString&) {
              SeenBox asked;
              AnswerMessageBox(QMessageBox::Yes, &asked);
              QTest::mouseClick(form->btnClearAll, Qt::LeftButton);
          }},
         {"draw", [this](const QString&) {
              QTest::mouseClick(form->DrawGrid, Qt::LeftButton, {}, QPoint(20, 20));
              QTest::mouseClick(form->bmDown, Qt::LeftButton);
          }}});
}

// Each row is a script of steps (runSteps); then the file saved must hold
// exactly `expected`.
void ResultListHandlersTests::savedBytes_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("nothing") << QStringList{} << QByteArray();
    QTest::newRow("one Add") << QStringList{"add"} << EmptyRecordLine;
    QTest::newRow("two Adds") << QStringList{"add", "add"} << EmptyRecordLine + EmptyRecordLine;
    QTest::newRow("letter F") << QStringList{"letterF", "add"} << LetterFLine;
    QTest::newRow("typed text continues the line")
        << QStringList{"type:abc", "add"} << "abc" + EmptyRecordLine;
    QTest::newRow("Enter is CR LF")
        << QStringList{"type:abc", "key:Return", "type:d"} << QByteArray("abc\r\nd");
    QTest::newRow("lone LF and CR before an Add become CR LF")
        << QStringList{"paste:a\nb\rc", "add"} << "a\r\nb\r\nc" + EmptyRecordLine;
    QTest::newRow("lone LF after the last Add stays")
        << QStringList{"add", "paste:x\ny"} << EmptyRecordLine + "x\ny";
    QTest::newRow("pasted CR LF stays CR LF")
        << QStringList{"paste:a\r\nb"} << QByteArray("a\r\nb");
    QTest::newRow("Cyrillic in Windows-1251, others as ?")
        << QStringList{"paste:Я€😀"} << QByteArray("\xDF\x88?");
}

void ResultListHandlersTests::savedBytes()
{
    QFETCH(QStringList, script);
    QFETCH(QByteArray, expected);

    QCOMPARE(runSteps(script), QString());

    const QString path = folder.absoluteFilePath(QStringLiteral("font"));
    save(path);
    QCOMPARE(ReadAll(path), expected);
    QCOMPARE(form->MemoResult->text(), expected);
    QVERIFY2(!form->MemoResult->isModified() && state->ListChanged == 0, "saved list");

    // Saving twice without a change gives the same file.
    const QString second = folder.absoluteFilePath(QStringLiteral("font2"));
    save(second);
    QCOMPARE(ReadAll(second), expected);
}

void ResultListHandlersTests::recordsMakeLinesOf88Bytes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("growingDiagonal");

    // A different glyph each time: row i % 14 holds the value i % 256.
    for (int count : {1, 2, 10, 1000})
        QTest::addRow("%d records, one row each", count) << count << false;
    // Each glyph is the one before with cell (i, i) set.
    QTest::newRow("5 records, a growing diagonal") << 5 << true;
}

// Every Add makes one line of 88 bytes, CR LF included, in the text and in the
// saved file.
void ResultListHandlersTests::recordsMakeLinesOf88Bytes()
{
    QFETCH(int, count);
    QFETCH(bool, growingDiagonal);

    RowValues rows{};
    QByteArray expected;
    for (int i = 0; i < count; ++i) {
        if (growingDiagonal) {
            rows = WithCell(rows, i, i);
        } else {
            rows = RowValues{};
            rows[i % GlyphCells::Rows] = static_cast<std::uint8_t>(i % 256);
        }
        LoadGlyph(state->Glyph, rows);
        QTest::mouseClick(form->btnAdd, Qt::LeftButton);
        expected += RecordLine(rows);
    }
    QCOMPARE(form->MemoResult->text(), expected);
    QCOMPARE(form->MemoResult->document()->blockCount(), count + 1);

    const QString path = folder.absoluteFilePath(QStringLiteral("records"));
    save(path);
    const QByteArray bytes = ReadAll(path);
    QCOMPARE(bytes.size(), 88 * count);
    QCOMPARE(bytes, expected);
    QVERIFY(bytes.endsWith("\r\n"));
}

void ResultListHandlersTests::savingOverALongerFileLeavesOnlyTheText()
{
    const QString path = folder.absoluteFilePath(QStringLiteral("long.txt"));
    QVERIFY(WriteAll(path, QByteArray(10000, 'x')));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    SeenBox asked;
    AnswerMessageBox(QMessageBox::Yes, &asked); // the dialog's own "replace?" question
    save(path);
    QCOMPARE(ReadAll(path), EmptyRecordLine);
    QCOMPARE(asked.count, 1);
}

void ResultListHandlersTests::cancelWritesNothingAndKeepsTheListUnsaved()
{
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    save(QString());
    QVERIFY(folder.isEmpty());
    QCOMPARE(state->ListChanged, std::uint8_t(1));

    SeenBox asked;
    AnswerMessageBox(QMessageBox::No, &asked);
    QVERIFY(!form->close());
    QCOMPARE(asked.text, UnsavedQuestion);
}

void ResultListHandlersTests::failedSaveReportsKeepsTheOldFileAndReusesThePath()
{
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    const QString path = folder.absoluteFilePath(QStringLiteral("missing/font"));
    SeenBox error;
    AnswerMessageBox(QMessageBox::Ok, &error);
    save(path);
    QTRY_COMPARE(error.count, 1);
    QCOMPARE(error.title, QStringLiteral("PIXORANTE"));
    QCOMPARE(error.text, QStringLiteral("Cannot create file \"%1\". No such file or directory.")
                             .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(state->ListChanged, std::uint8_t(1));
    QVERIFY(!QFileInfo::exists(path));

    QString openedWith;
    AnswerSaveDialog(QString(), &openedWith);
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    QCOMPARE(openedWith, path);
}

// Faults that a plain test folder cannot show: each row runs in a private
// mount namespace on a small tmpfs, the permission row as the user nobody
// (root ignores permissions).
void ResultListHandlersTests::failedReplaceKeepsTheOldFileAndTheListUnsaved_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("fillDisk");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("expected"); // {path} stands for the real one

    QTest::newRow("full disk") << 0666 << true << false
                               << QStringLiteral("Stream write error. %1.").arg(strerror(ENOSPC));
    QTest::newRow("read-only file")
        << 0444 << false << true
        << QStringLiteral("Cannot create file \"{path}\". %1.").arg(strerror(EACCES));
}

void ResultListHandlersTests::failedReplaceKeepsTheOldFileAndTheListUnsaved()
{
    QFETCH(int, fileMode);
    QFETCH(bool, fillDisk);
    QFETCH(bool, asNobody);
    QFETCH(QString, expected);

    if (!qEnvironmentVariableIsSet(PrivateMountsVariable)) {
        const PrivateMountsRun inside = RunRowInPrivateMounts();
        if (!inside.skipReason.isEmpty())
            QSKIP(qPrintable(inside.skipReason));
        QVERIFY2(inside.failure.isEmpty(), qPrintable(inside.failure));
        return;
    }

    const QByteArray mountPath = QFile::encodeName(folder.path());
    if (const QString problem = MountSmallDisk(mountPath); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    const auto unmount = qScopeGuard([&] { ::umount2(mountPath.constData(), MNT_DETACH); });

    const QString shared = folder.absoluteFilePath(QStringLiteral("shared"));
    const QString path = shared + QStringLiteral("/font");
    const QByteArray old = LetterFLine.repeated(20);
    QVERIFY(folder.mkdir(QStringLiteral("shared")));
    QVERIFY(WriteAll(path, old));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
    if (fillDisk)
        QVERIFY(FillDisk(folder));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0755), 0);

    // 5,280 bytes: more than the old file's one page holds, so that the full
    // disk refuses the text in place as well.
    for (int i = 0; i < 60; ++i)
        QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    SeenBox error;
    ReplaceAndAnswerError(&error);
    {
        std::optional<EffectiveNobody> nobody;
        if (asNobody) {
            nobody.emplace();
            QVERIFY(nobody->isActive());
        }
        save(path);
    }
    QTRY_COMPARE(error.count, 1);
    QCOMPARE(error.text, QString(expected).replace("{path}", path));
    QCOMPARE(ReadAll(path), old);
    QCOMPARE(Entries(shared), QStringList{"font"});
    QCOMPARE(state->ListChanged, std::uint8_t(1));

    SeenBox closeQuestion;
    AnswerMessageBox(QMessageBox::No, &closeQuestion);
    QVERIFY(!form->close());
    QCOMPARE(closeQuestion.text, UnsavedQuestion);
}

// Which states make closing ask.
void ResultListHandlersTests::closeAsks_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("asks");

    QTest::newRow("right after start") << QStringList{} << false;
    QTest::newRow("after Add") << QStringList{"add"} << true;
    QTest::newRow("after a save") << QStringList{"add", "save"} << false;
    QTest::newRow("typed and deleted after a save")
        << QStringList{"add", "save", "type:a", "key:Backspace"} << true;
    QTest::newRow("typed, then undone") << QStringList{"type:a", "seq:Undo"} << true;
    QTest::newRow("after a cancelled save") << QStringList{"add", "cancelsave"} << true;
    QTest::newRow("after clear all") << QStringList{"add", "clearall"} << false;
    QTest::newRow("editing the glyph") << QStringList{"draw"} << false;
}

void ResultListHandlersTests::closeAsks()
{
    QFETCH(QStringList, script);
    QFETCH(bool, asks);

    QCOMPARE(runSteps(script), QString());

    SeenBox asked;
    AnswerMessageBox(QMessageBox::No, &asked);
    const bool closed = form->close();
    QCOMPARE(closed, !asks);
    QCOMPARE(asked.count, asks ? 1 : 0);
}

// Every way of closing goes through the same question; Yes closes, No keeps
// the window, the text and the unsaved state. Enter answers Yes.
void ResultListHandlersTests::closeAnswers_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer"); // QMessageBox::Yes, No, or NoButton for the Enter key

    for (const char* way : {"close box", "Выход", "platform close"}) {
        QTest::newRow(qPrintable(QString("%1, Yes").arg(way)))
            << QString(way) << int(QMessageBox::Yes);
        QTest::newRow(qPrintable(QString("%1, No").arg(way)))
            << QString(way) << int(QMessageBox::No);
    }
    QTest::newRow("close box, Enter") << QString("close box") << int(QMessageBox::NoButton);
}

void ResultListHandlersTests::closeAnswers()
{
    QFETCH(QString, way);
    QFETCH(int, answer);

    QTest::keyClicks(form->MemoResult, QStringLiteral("abc"));
    SeenBox asked;
    AnswerMessageBox(QMessageBox::StandardButton(answer), &asked);

    if (way == "Выход") {
        QTest::mouseClick(form->btnExit, Qt::LeftButton);
    } else if (way == "close box") {
        form->close();
    } else {
        // The path of Alt+F4 and the window menu's Close: the platform
        // window is asked to close.
        form->windowHandle()->close();
    }
    QTRY_COMPARE(asked.count, 1);
    QCOMPARE(asked.text, UnsavedQuestion);
    const bool yes = answer != QMessageBox::No;
    QCOMPARE(form->isVisible(), !yes);
    QCOMPARE(form->MemoResult->text(), QByteArray("abc"));
    QVERIFY(form->MemoResult->isModified());
}

void ResultListHandlersTests::clearAll_data()
{
    QTest::addColumn<bool>("withText");
    QTest::addColumn<int>("answer");

    QTest::newRow("empty list, Yes") << false << int(QMessageBox::Yes);
    QTest::newRow("empty list, No") << false << int(QMessageBox::No);
    QTest::newRow("unsaved list, Yes") << true << int(QMessageBox::Yes);
    QTest::newRow("unsaved list, No") << true << int(QMessageBox::No);
}

void ResultListHandlersTests::clearAll()
{
    QFETCH(bool, withText);
    QFETCH(int, answer);

    LoadGlyph(state->Glyph, LetterF);
    if (withText) {
        QTest::keyClicks(form->MemoResult, QStringLiteral("abc"));
        QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    }
    const QByteArray before = form->MemoResult->text();
    const std::string glyphBefore = EncodeGlyphRecord(state->Glyph);

    SeenBox asked;
    AnswerMessageBox(QMessageBox::StandardButton(answer), &asked);
    QTest::mouseClick(form->btnClearAll, Qt::LeftButton);
    QCOMPARE(asked.count, 1);
    QCOMPARE(asked.title, QStringLiteral("Подтверждение"));
    QCOMPARE(asked.text, QStringLiteral("Вы действительно хотите очистить список символов?"));
    QCOMPARE(EncodeGlyphRecord(state->Glyph), glyphBefore);

    const bool yes = answer == QMessageBox::Yes;
    QCOMPARE(form->MemoResult->text(), yes ? QByteArray() : before);
    // After Yes the list is saved: closing asks nothing.
    SeenBox closeQuestion;
    AnswerMessageBox(QMessageBox::No, &closeQuestion);
    QCOMPARE(form->close(), yes || !withText);
    QCOMPARE(closeQuestion.count, yes || !withText ? 0 : 1);
}

// Has the window join the manager, and waits until it is let in.
QString ResultListHandlersTests::joinSession(ScriptedManager& manager, const QStringList& arguments)
{
    if (!manager.start(arguments))
        return manager.failure();
    form->joinDesktopSession(manager.address());
    return arguments.isEmpty() ? runSession(manager, {"< register previous=", "joined"})
                               : QString();
}

// The manager's side of a session and the window's: "> command" and
// "< message" as ScriptedManager::exchange; "answer yes|no" answers the next
// box; "joined" waits until the join has ended, "closed" until the connection
// has, "question waits" until the end question waits for its answer.
QString ResultListHandlersTests::runSession(ScriptedManager& manager, const QStringList& steps)
{
    for (const QString& step : steps) {
        bool reached = true;
        if (step.startsWith(QLatin1String("answer ")))
            AnswerMessageBox(step == QLatin1String("answer yes") ? QMessageBox::Yes
                                                                 : QMessageBox::No,
                             sessionBoxes.get());
        else if (step == QLatin1String("joined"))
            reached = WaitUntil([this] { return !form->Session.isJoining(); });
        else if (step == QLatin1String("closed"))
            reached = WaitUntil([this] { return !form->Session.isConnected(); });
        else if (step == QLatin1String("question waits"))
            reached = WaitUntil([this] { return form->Session.isEndQuestionOpen(); });
        else if (const QString failed = manager.exchange({step}); !failed.isEmpty())
            return QStringLiteral("\"%1\": %2").arg(step, failed);
        if (!reached)
            return QStringLiteral("\"%1\" never came").arg(step);
    }
    return {};
}

// A log-off of the session manager's asks the close question once; after Yes
// the manager's Die closes the window without asking again.
void ResultListHandlersTests::logOffAsksOnceAndDieCloses()
{
    ScriptedManager manager;
    QCOMPARE(joinSession(manager), QString());
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);

    QCOMPARE(
        runSession(manager, {"answer yes", "> save shutdown any", "< interact-request normal",
                             "> interact", "< interact-done cancel=0", "< save-done success=1"}),
        QString());
    QCOMPARE(sessionBoxes->count, 1);
    QCOMPARE(sessionBoxes->text, UnsavedQuestion);
    QVERIFY(form->isVisible());

    SeenBox again;
    AnswerMessageBox(QMessageBox::No, &again);
    QCOMPARE(runSession(manager, {"> die", "< close-connection"}), QString());
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(again.count, 0);
    QCOMPARE(sessionBoxes->count, 1);
}

// A Die that no log-off went before, and a close after a log-off whose Yes
// was cancelled, ask as any close does: No keeps the window and the list.
void ResultListHandlersTests::closeAfterTheManagerAsksAgain_data()
{
    QTest::addColumn<bool>("yesThenCancel");
    QTest::addColumn<bool>("byDie");
    QTest::addColumn<QMessageBox::StandardButton>("answer");

    QTest::newRow("Die without a log-off, No") << false << true << QMessageBox::No;
    QTest::newRow("Die without a log-off, Yes") << false << true << QMessageBox::Yes;
    QTest::newRow("close after a cancelled Yes, No") << true << false << QMessageBox::No;
    QTest::newRow("Die after a cancelled Yes, No") << true << true << QMessageBox::No;
}

void ResultListHandlersTests::closeAfterTheManagerAsksAgain()
{
    QFETCH(bool, yesThenCancel);
    QFETCH(bool, byDie);
    QFETCH(QMessageBox::StandardButton, answer);

    ScriptedManager manager;
    QCOMPARE(joinSession(manager), QString());
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    const QByteArray list = form->MemoResult->text();

    if (yesThenCancel) {
        QCOMPARE(
            runSession(manager, {"answer yes", "> save shutdown any", "< interact-request normal",
                                 "> interact", "< interact-done cancel=0", "< save-done success=1",
                                 "> cancel", "> ping", "< pong"}),
            QString());
        QCOMPARE(sessionBoxes->count, 1);
    }

    SeenBox asked;
    AnswerMessageBox(answer, &asked);
    if (byDie) {
        QCOMPARE(runSession(manager, {"> die", "< close-connection"}), QString());
        QTRY_COMPARE(asked.count, 1);
    } else {
        form->close();
        QCOMPARE(asked.count, 1);
    }
    QCOMPARE(asked.text, UnsavedQuestion);
    QCOMPARE(form->isVisible(), answer == QMessageBox::No);
    QCOMPARE(form->MemoResult->text(), list);
}

// The window's own close question is up ("Выход" or the frame) when the
// manager logs off or sends its Die: no second box opens, the answer to the
// one up counts for the session, and a Die leaves that box to its answer.
void ResultListHandlersTests::oneQuestionAtATime_data()
{
    QTest::addColumn<QStringList>("whileUp"); // runSession's steps, the question up
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("after");

    const QStringList logOff = {"> save shutdown any", "< interact-request normal", "> interact",
                                "question waits"};
    const QStringList die = {"> die", "< close-connection", "closed"};
    QTest::newRow("log-off, No") << logOff << false
                                 << QStringList{"< interact-done cancel=1",
                                                "< save-done success=0"};
    QTest::newRow("log-off, Yes") << logOff << true
                                  << QStringList{"< interact-done cancel=0",
                                                 "< save-done success=1"};
    QTest::newRow("Die, No") << die << false << QStringList{};
    QTest::newRow("Die, Yes") << die << true << QStringList{};
    QTest::newRow("log-off, then Die, No") << logOff + die << false << QStringList{};
    QTest::newRow("log-off, then Die, Yes") << logOff + die << true << QStringList{};
}

void ResultListHandlersTests::oneQuestionAtATime()
{
    QFETCH(QStringList, whileUp);
    QFETCH(bool, yes);
    QFETCH(QStringList, after);

    ScriptedManager manager;
    QCOMPARE(joinSession(manager), QString());
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);

    const BoxCounter boxes;
    QString failure;
    const Answering answering;
    WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
            failure = runSession(manager, whileUp);
            if (failure.isEmpty() && !box->isVisible())
                failure = QStringLiteral("the box was closed before the answer");
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        },
        answering.armed());
    const bool closed = form->close();
    QCOMPARE(failure, QString());
    QCOMPARE(boxes.shown, 1);
    QCOMPARE(closed, yes);
    QCOMPARE(form->isVisible(), !yes);
    QCOMPARE(runSession(manager, after), QString());
    QVERIFY(!form->LogoutInhibitor.isWanted());
}

// The portal's inhibitor is wanted only while the list is unsaved and no
// session manager asks: none is connected, joining, or ending the session
// (from a log-off's SaveYourself until it is cancelled, and for good after a
// Die). A manager that never lets the window in is given up at the deadline.
void ResultListHandlersTests::logOffInhibitorOnlyWithoutManager_data()
{
    QTest::addColumn<QStringList>("managerArguments");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QStringList>("steps"); // runSession's
    QTest::addColumn<bool>("wanted");

    const QStringList logOffYes = {
        "answer yes", "> save shutdown any",      "< interact-request normal",
        "> interact", "< interact-done cancel=0", "< save-done success=1"};
    const QStringList gone = {"> vanish", "closed"};
    QTest::newRow("manager gone") << QStringList{} << true << gone << true;
    QTest::newRow("manager gone, nothing unsaved") << QStringList{} << false << gone << false;
    QTest::newRow("log-off, Yes, Die")
        << QStringList{} << true << logOffYes + QStringList{"> die", "< close-connection", "closed"}
        << false;
    QTest::newRow("Die without a log-off, No")
        << QStringList{} << true
        << QStringList{"answer no", "> die", "< close-connection", "closed"} << false;
    QTest::newRow("log-off, Yes, manager gone")
        << QStringList{} << true << logOffYes + gone << false;
    QTest::newRow("log-off without interaction, manager gone")
        << QStringList{} << true
        << QStringList{"> save shutdown none", "< save-done success=0"} + gone << false;
    QTest::newRow("log-off, Yes, cancelled, manager gone")
        << QStringList{} << true << logOffYes + QStringList{"> cancel"} + gone << true;
    QTest::newRow("a manager that never answers, given up")
        << QStringList{"--answer", "0"} << true << QStringList{"joined"} << true;
}

void ResultListHandlersTests::logOffInhibitorOnlyWithoutManager()
{
    QFETCH(QStringList, managerArguments);
    QFETCH(bool, unsaved);
    QFETCH(QStringList, steps);
    QFETCH(bool, wanted);

    ScriptedManager manager;
    form->Session.setJoinDeadline(managerArguments.isEmpty() ? SessionDeadlineMs : 200);
    QCOMPARE(joinSession(manager, managerArguments), QString());
    if (unsaved)
        QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QVERIFY(form->Session.isConnected() || form->Session.isJoining());
    QVERIFY(!form->LogoutInhibitor.isWanted());

    QCOMPARE(runSession(manager, steps), QString());
    QVERIFY(!form->Session.isConnected());
    QCOMPARE(form->LogoutInhibitor.isWanted(), wanted);
    // A join given up leaves a thread waiting until the manager goes.
    manager.stop();
    QVERIFY(WaitUntil([] { return !TSessionClient::isJoinThreadRunning(); }));
}

QTEST_MAIN(ResultListHandlersTests)
#include "resultlisthandlers_tests.moc"
