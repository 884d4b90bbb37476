#include "application.h"
#include "errorbox.h"
#include "testsupport.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace TestSupport;

namespace {

// A handler owner whose handler does part of its work and then fails.
class FailingHandler : public QObject
{
    Q_OBJECT

public:
    void fail()
    {
        // Counted before the throw, so the tests can tell that the handler ran once per click and
        // that work done before the failure stays done.
        ++stepsDone;
        // toStdString gives UTF-8, so the Cyrillic messages come back intact only if what() is
        // decoded as UTF-8.
        throw std::runtime_error(message.toStdString());
    }

    int stepsDone = 0;
    QString message;
};

// Fails inside event delivery itself, where no guard sits: only the
// application's notify can catch it.
class FailingReceiver : public QObject
{
    Q_OBJECT

public:
    bool event(QEvent* event) override
    {
        // Only the posted test event throws; everything else takes the normal path.
        if (event->type() == QEvent::User)
            throw std::runtime_error("Сбой доставки");
        return QObject::event(event);
    }
};

} // namespace

class ErrorBoxTests : public QObject
{
    Q_OBJECT

private slots:
    // The title checks below expect this same string.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("PIXORANTE")); }

    // The box, with its full stop appended when the message's last character
    // sorts after one.
    void boxShowsTheMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "abc"
                                << "abc.";
        QTest::newRow("full stop") << "abc."
                                   << "abc.";
        // The comparison is by character code: '!' (U+0021), ')' (U+0029) and space (U+0020) lie
        // below '.' (U+002E) and add nothing, while '/' (U+002F), just above it, gets a full stop.
        QTest::newRow("exclamation sorts before") << "abc!"
                                                  << "abc!";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("parenthesis sorts before") << "x)"
                                                  << "x)";
        QTest::newRow("space sorts before") << "abc "
                                            << "abc ";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("digit sorts after") << "Код 5"
                                           << "Код 5.";
        QTest::newRow("non-ASCII sorts after") << "Ошибка"
                                               << "Ошибка.";
    }

    void boxShowsTheMessage()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        SeenBox seen;
        // Armed before the call, because the modal box has to be answered while the call is still
        // running.
        AnswerMessageBox(QMessageBox::Ok, &seen);
        ShowDefaultErrorBox(message);
        QCOMPARE(seen.count, 1);
        QCOMPARE(seen.title, QStringLiteral("PIXORANTE"));
        QCOMPARE(seen.text, shown);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(seen.modal);
    }

    // The box carries the program's icon, also when no window is active to
    // own it: here the main window exists but was never shown.
    void boxCarriesTheProgramIcon()
    {
        MfUnitState state;
        TMainForm form(state);
        // Precondition of the case: an active window left by another test could become the box's
        // parent.
        QCOMPARE(QApplication::activeWindow(), nullptr);
        SeenBox seen;
        AnswerMessageBox(QMessageBox::Ok, &seen);
        ShowDefaultErrorBox(QStringLiteral("Сбой"));
        QCOMPARE(seen.count, 1);
        QCOMPARE(seen.parent, nullptr);
        const QImage program =
            QImage(QStringLiteral(":/pixorante-16.png")).convertToFormat(QImage::Format_ARGB32);
        // Two null images compare equal, so without this check a missing resource could match a
        // missing icon.
        QVERIFY(!program.isNull());
        QCOMPARE(seen.icon16, program);
    }

    void failingHandlerShowsBoxAndProgramGoesOn_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gets a full stop") << "Не удалось создать файл"
                                          << "Не удалось создать файл.";
        QTest::newRow("keeps its own ending") << "Диск полон!"
                                              << "Диск полон!";
    }

    void failingHandlerShowsBoxAndProgramGoesOn()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Сбой"), &window);
        FailingHandler handler;
        handler.message = message;
        // The guard has to stop the exception inside the slot, as Qt does not support exceptions
        // passing through a signal's emission.
        connect(button, &QPushButton::clicked, &handler, Guarded(&handler, &FailingHandler::fail));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        SeenBox seen;
        AnswerMessageBox(QMessageBox::Ok, &seen);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(seen.count, 1);
        QCOMPARE(seen.title, QStringLiteral("PIXORANTE"));
        QCOMPARE(seen.text, shown);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(seen.modal);
        QCOMPARE(handler.stepsDone, 1);

        // The event loop goes on: a second click is handled and reported again.
        AnswerMessageBox(QMessageBox::Ok, &seen);
        QTest::mouseClick(button, Qt::LeftButton);
        // The same record is reused, so its count adds up over both boxes.
        QCOMPARE(seen.count, 2);
        QCOMPARE(handler.stepsDone, 2);
        QVERIFY(window.isVisible());
    }

    void exceptionDuringEventDeliveryIsShownAsLastResort()
    {
        FailingReceiver receiver;
        SeenBox seen;
        AnswerMessageBox(QMessageBox::Ok, &seen);
        // Posted rather than sent, so the throw happens while QTRY_COMPARE runs the event loop.
        // The queue takes ownership of the event, hence the heap allocation.
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QTRY_COMPARE(seen.count, 1);
        // Thrown without the full stop, so the last-resort route applies the same ending rule as a
        // direct call.
        QCOMPARE(seen.text, QStringLiteral("Сбой доставки."));
        QCOMPARE(seen.title, QStringLiteral("PIXORANTE"));

        // Later events are still delivered.
        bool delivered = false;
        QTimer::singleShot(0, this, [&delivered] { delivered = true; });
        QTRY_VERIFY(delivered);
    }
};

// The program's own application class, so that its last-resort notify is
// under test; the exit code is qExec's.
int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    ErrorBoxTests tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "errorbox_tests.moc"
