// The program's XSMP client against a scripted session manager
// (xsmpmanager.cpp): what it tells the manager, when it asks the window and
// what it does with the answer, and that a manager that goes away or breaks
// the protocol ends only the connection.
#include "scriptedmanager.h"
#include "sessionclient.h"

#include <QMap>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <X11/SM/SM.h>

#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// A session as a script of steps, run against a client and its manager:
//   "> command"     the manager sends a command (scriptedmanager.h)
//   "< message"     the next message the manager got from the client (its
//                   properties aside: registrationAndProperties checks them)
//   "answer yes|no" what askToEnd answers next; while the question is up,
//                   the answer given to it
//   "ask"           waits until askToEnd is called; the steps after it, up
//                   to an answer, run while the question is up
//   "read"          the client reads the manager's next message now, as its
//                   socket notifier would, with nothing else run meanwhile
//   "closed"        waits until the connection is closed
class SessionScript
{
public:
    SessionScript(TSessionClient& client, ScriptedManager& manager, QStringList steps)
        : m_client(client), m_manager(manager), m_steps(std::move(steps)),
          m_asking(QObject::connect(&client, &TSessionClient::endQuestionWanted, &client,
                                    [this] { m_client.answerEndQuestion(askToEnd()); }))
    {
    }
    ~SessionScript() { QObject::disconnect(m_asking); }
    SessionScript(const SessionScript&) = delete;
    SessionScript& operator=(const SessionScript&) = delete;

    // Runs the steps; the first that failed, or empty.
    QString run()
    {
        runSteps(nullptr);
        QObject::disconnect(m_asking);
        return m_failure;
    }

    int asks = 0;

private:
    void runSteps(std::optional<bool>* heldAnswer)
    {
        while (m_next < m_steps.size() && m_failure.isEmpty()) {
            const QString step = m_steps.at(m_next++);
            const QString where = QStringLiteral("step %1 \"%2\": ").arg(m_next).arg(step);
            if (step.startsWith(QLatin1String("answer "))) {
                const bool yes = step == QLatin1String("answer yes");
                if (heldAnswer) {
                    *heldAnswer = yes;
                    return;
                }
                m_presetAnswer = yes;
            } else if (step.startsWith(QLatin1String("> ")) ||
                       step.startsWith(QLatin1String("< "))) {
                if (const QString failed = m_manager.exchange({step}); !failed.isEmpty())
                    m_failure = where + failed;
            } else if (step == QLatin1String("ask")) {
                const int asked = asks;
                m_waitingForAsk = true;
                if (!WaitUntil([&] { return asks > asked || !m_failure.isEmpty(); }))
                    m_failure = where + QStringLiteral("nothing was asked");
                m_waitingForAsk = false;
            } else if (step == QLatin1String("read")) {
                auto* notifier = m_client.findChild<QSocketNotifier*>();
                if (!notifier) {
                    m_failure = where + QStringLiteral("the client watches no socket");
                } else {
                    QEvent readable(QEvent::SockAct);
                    QCoreApplication::sendEvent(notifier, &readable);
                }
            } else if (step == QLatin1String("closed")) {
                if (!WaitUntil([&] { return !m_client.isConnected(); }))
                    m_failure = where + QStringLiteral("the connection stays open");
            } else {
                m_failure = where + QStringLiteral("no such step");
            }
        }
        if (heldAnswer && m_failure.isEmpty())
            m_failure = QStringLiteral("the question was never answered");
    }

    bool askToEnd()
    {
        ++asks;
        if (m_presetAnswer) {
            const bool yes = *m_presetAnswer;
            m_presetAnswer.reset();
            return yes;
        }
        if (!m_waitingForAsk) {
            m_failure = QStringLiteral("asked before step %1").arg(m_next + 1);
            return false;
        }
        m_waitingForAsk = false;
        std::optional<bool> answer;
        runSteps(&answer);
        return answer.value_or(false);
    }

    TSessionClient& m_client;
    ScriptedManager& m_manager;
    QStringList m_steps;
    QMetaObject::Connection m_asking;
    qsizetype m_next = 0;
    std::optional<bool> m_presetAnswer;
    bool m_waitingForAsk = false;
    QString m_failure;
};

QByteArray UserName()
{
    const passwd* entry = getpwuid(geteuid());
    return entry ? QByteArray(entry->pw_name) : QByteArray::number(geteuid());
}

// A log-off of the manager's with unsaved work: asked, and answered as given.
QStringList LogOff(const QString& answer)
{
    const bool yes = answer == QLatin1String("yes");
    return {"> save shutdown any",
            "< interact-request normal",
            "answer " + answer,
            "> interact",
            "ask",
            yes ? "< interact-done cancel=0" : "< interact-done cancel=1",
            yes ? "< save-done success=1" : "< save-done success=0"};
}

// Up to the question shown at a log-off; the steps that follow run while it
// is up.
const QStringList QuestionUp = {"> save shutdown any", "< interact-request normal", "> interact",
                                "ask"};

} // namespace

class SessionClientTests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registrationAndProperties_data();
    void registrationAndProperties();
    void savesAnsweredWithoutAsking_data();
    void savesAnsweredWithoutAsking();
    void logOff_data();
    void logOff();
    void managerGoesAway_data();
    void managerGoesAway();
    void managerNeverAnswers_data();
    void managerNeverAnswers();
    void takeManagerAddress();

private:
    // Starts a manager and opens the client to it; the register line checked.
    bool join(const QByteArray& previousId = {}, const QStringList& restart = {"pixorante"});

    std::unique_ptr<ScriptedManager> manager;
    std::unique_ptr<TSessionClient> client;
    bool unsaved = true;
    QString failure;
};

void SessionClientTests::init()
{
    client = std::make_unique<TSessionClient>();
    client->hasUnsavedWork = [this] { return unsaved; };
    unsaved = true;
}

void SessionClientTests::cleanup()
{
    client.reset();
    manager.reset();
}

bool SessionClientTests::join(const QByteArray& previousId, const QStringList& restart)
{
    manager = std::make_unique<ScriptedManager>();
    if (!manager->start()) {
        failure = manager->failure();
        return false;
    }
    if (!client->open(manager->address(), previousId, restart) ||
        !WaitUntil([this] { return !client->isJoining(); }) || !client->isConnected()) {
        failure = QStringLiteral("no connection to %1").arg(QString::fromUtf8(manager->address()));
        return false;
    }
    const QByteArray registered = manager->nextMessage();
    if (registered != "register previous=" + previousId) {
        failure = QStringLiteral("registered as \"%1\"").arg(QString::fromUtf8(registered));
        return false;
    }
    return true;
}

// The id of the session's last run goes to the manager; the properties come
// with the first save, and only then.
void SessionClientTests::registrationAndProperties_data()
{
    QTest::addColumn<QByteArray>("previousId");
    QTest::addColumn<QStringList>("restart");

    QTest::newRow("first run") << QByteArray() << QStringList{"/opt/pixorante/bin/pixorante"};
    QTest::newRow("restarted by the session")
        << QByteArray("10a0b1c2d3e4f5000171234567800000012340000")
        << QStringList{"/usr/bin/pixorante", "-style", "fusion"};
    QTest::newRow("no restart command") << QByteArray() << QStringList{};
}

void SessionClientTests::registrationAndProperties()
{
    QFETCH(QByteArray, previousId);
    QFETCH(QStringList, restart);

    QSignalSpy connection(client.get(), &TSessionClient::connectionChanged);
    QVERIFY2(join(previousId, restart), qPrintable(failure));
    QCOMPARE(connection.count(), 1);
    QCOMPARE(connection.at(0).at(0), QVariant(true));
    QVERIFY(client->isConnected());
    const QByteArray id = client->clientId();
    QVERIFY(!id.isEmpty());
    if (!previousId.isEmpty())
        QCOMPARE(id, previousId);

    QVERIFY2(manager->send("save checkpoint"), qPrintable(manager->failure()));
    QMap<QByteArray, QByteArray> properties;
    QByteArray message;
    while ((message = manager->nextMessage()).startsWith("property ")) {
        const QByteArray property = message.mid(9);
        const qsizetype space = property.indexOf(' ');
        properties.insert(property.left(space), property.mid(space + 1));
    }
    QCOMPARE(message, QByteArray("save-done success=1"));

    const QStringList command =
        restart.isEmpty() ? QStringList{QCoreApplication::applicationFilePath()} : restart;
    const QByteArray commandLine = command.join(' ').toLocal8Bit();
    const QMap<QByteArray, QByteArray> expected = {
        {"Program", command.first().toLocal8Bit()},
        {"UserID", UserName()},
        {"RestartCommand", commandLine + " -session " + id},
        {"CloneCommand", commandLine},
        {"RestartStyleHint", QByteArray::number(SmRestartIfRunning)},
    };
    QCOMPARE(properties, expected);

    QVERIFY2(manager->send("save checkpoint"), qPrintable(manager->failure()));
    QCOMPARE(manager->nextMessage(), QByteArray("save-done success=1"));
}

// A checkpoint, or a log-off with nothing unsaved, is done at once; a
// log-off that allows no interaction leaves the unsaved work unsaved.
void SessionClientTests::savesAnsweredWithoutAsking_data()
{
    QTest::addColumn<QByteArray>("save");
    QTest::addColumn<bool>("unsavedWork");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("checkpoint, unsaved")
        << QByteArray("checkpoint") << true << QByteArray("save-done success=1");
    QTest::newRow("log-off, nothing unsaved")
        << QByteArray("shutdown any") << false << QByteArray("save-done success=1");
    QTest::newRow("log-off for errors only, nothing unsaved")
        << QByteArray("shutdown errors") << false << QByteArray("save-done success=1");
    QTest::newRow("log-off without interaction, nothing unsaved")
        << QByteArray("shutdown none") << false << QByteArray("save-done success=1");
    QTest::newRow("log-off without interaction, unsaved")
        << QByteArray("shutdown none") << true << QByteArray("save-done success=0");
}

void SessionClientTests::savesAnsweredWithoutAsking()
{
    QFETCH(QByteArray, save);
    QFETCH(bool, unsavedWork);
    QFETCH(QByteArray, answer);

    unsaved = unsavedWork;
    int asks = 0;
    connect(client.get(), &TSessionClient::endQuestionWanted, this, [&asks, this] {
        ++asks;
        client->answerEndQuestion(true);
    });
    QVERIFY2(join(), qPrintable(failure));
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(manager->exchange({"> save " + save, "< " + answer}), QString());
    }
    QCOMPARE(asks, 0);
    QVERIFY(!client->isEndAccepted());
}

// A log-off with unsaved work, the manager staying: what is asked, what the
// manager hears, and what the client holds at the end.
void SessionClientTests::logOff_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("asks");
    QTest::addColumn<bool>("endAccepted");
    QTest::addColumn<int>("dies");
    QTest::addColumn<bool>("connected");
    // From a log-off's SaveYourself until it is cancelled, and after a Die.
    QTest::addColumn<bool>("ending");

    const QStringList cancel = {"> cancel", "> ping", "< pong"};
    QTest::newRow("Yes") << LogOff("yes") << 1 << true << 0 << true << true;
    QTest::newRow("No") << LogOff("no") << 1 << false << 0 << true << true;
    QTest::newRow("errors only, Yes") << QStringList{"> save shutdown errors",
                                                     "< interact-request error",
                                                     "answer yes",
                                                     "> interact",
                                                     "ask",
                                                     "< interact-done cancel=0",
                                                     "< save-done success=1"}
                                      << 1 << true << 0 << true << true;
    QTest::newRow("errors only, No") << QStringList{"> save shutdown errors",
                                                    "< interact-request error",
                                                    "answer no",
                                                    "> interact",
                                                    "ask",
                                                    "< interact-done cancel=1",
                                                    "< save-done success=0"}
                                     << 1 << false << 0 << true << true;
    QTest::newRow("a cancel forgets the Yes")
        << LogOff("yes") + cancel << 1 << false << 0 << true << false;
    QTest::newRow("after a cancel the next log-off asks again")
        << LogOff("yes") + cancel + LogOff("no") << 2 << false << 0 << true << true;
    QTest::newRow("cancel before Interact, a late Interact asks nothing")
        << QStringList{"> save shutdown any",
                       "< interact-request normal",
                       "> cancel",
                       "< save-done success=0",
                       "> interact",
                       "> ping",
                       "< pong"}
        << 0 << false << 0 << true << false;
    QTest::newRow("cancel before Interact, then a log-off")
        << QStringList{"> save shutdown any", "< interact-request normal", "> cancel",
                       "< save-done success=0"} +
               LogOff("yes")
        << 1 << true << 0 << true << true;
    QTest::newRow("cancel read before the question shows")
        << QStringList{"> save shutdown any",
                       "< interact-request normal",
                       "> interact",
                       "> cancel",
                       "read",
                       "read",
                       "< save-done success=0",
                       "> ping",
                       "< pong"}
        << 0 << false << 0 << true << false;
    // The answer to a question whose end was cancelled is told no one: the
    // pong comes next.
    QTest::newRow("cancel while the question is up, Yes")
        << QuestionUp +
               QStringList{"> cancel", "< save-done success=0", "answer yes", "> ping", "< pong"}
        << 1 << false << 0 << true << false;
    QTest::newRow("cancel while the question is up, No")
        << QuestionUp +
               QStringList{"> cancel", "< save-done success=0", "answer no", "> ping", "< pong"}
        << 1 << false << 0 << true << false;
    QTest::newRow("Die after Yes") << LogOff("yes") + QStringList{"> die", "< close-connection"}
                                   << 1 << true << 1 << false << true;
    QTest::newRow("Die while the question is up, Yes")
        << QuestionUp + QStringList{"> die", "< close-connection", "answer yes"} << 1 << true << 1
        << false << true;
    QTest::newRow("Die while the question is up, No")
        << QuestionUp + QStringList{"> die", "< close-connection", "answer no"} << 1 << false << 0
        << false << true;
    QTest::newRow("Die read as Yes is given")
        << QuestionUp + QStringList{"> die", "read", "answer yes", "closed"} << 1 << true << 1
        << false << true;
    QTest::newRow("Die read as No is given")
        << QuestionUp + QStringList{"> die", "read", "answer no", "closed"} << 1 << false << 0
        << false << true;
}

void SessionClientTests::logOff()
{
    QFETCH(QStringList, script);
    QFETCH(int, asks);
    QFETCH(bool, endAccepted);
    QFETCH(int, dies);
    QFETCH(bool, connected);
    QFETCH(bool, ending);

    QSignalSpy died(client.get(), &TSessionClient::dieRequested);
    QVERIFY2(join(), qPrintable(failure));
    SessionScript session(*client, *manager, script);
    QCOMPARE(session.run(), QString());
    QCOMPARE(session.asks, asks);
    QCOMPARE(client->isEndAccepted(), endAccepted);
    QCOMPARE(died.count(), dies);
    QCOMPARE(client->isConnected(), connected);
    QCOMPARE(client->isEnding(), ending);
}

// The manager goes (its socket closed) or sends an error that ends the
// connection, at any point of a log-off: the client closes its end, forgets
// any Yes, and goes on; it then joins the next manager. A Die read before
// the going ends the program as it would have, and no manager is joined
// after it.
void SessionClientTests::managerGoesAway_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("asks");
    QTest::addColumn<int>("dies");
    QTest::addColumn<bool>("endAccepted");

    struct Lead
    {
        const char* name;
        QStringList steps; // "gone" stands for the manager's going
        int asks;
        int dies;
        bool endAccepted;
    };
    const QList<Lead> leads = {
        {"idle", {"gone"}, 0, 0, false},
        {"after Yes", LogOff("yes") + QStringList{"gone"}, 1, 0, false},
        {"while waiting for Interact",
         {"> save shutdown any", "< interact-request normal", "gone"},
         0,
         0,
         false},
        {"while the question is up", QuestionUp + QStringList{"gone", "closed", "answer yes"}, 1, 0,
         false},
        {"unseen as Yes is given", QuestionUp + QStringList{"gone", "answer yes"}, 1, 0, false},
        {"after Die, before it is read", LogOff("yes") + QStringList{"> die", "gone"}, 1, 1, true},
        // A manager that ends the session without waiting for a slow client:
        // the answers to its saves find it gone, and its Die still counts. The
        // list is unsaved and nobody said Yes, so the close at Die asks.
        {"after Die, behind saves not yet answered",
         {"> save checkpoint", "> save shutdown any", "> die", "gone"},
         0,
         1,
         false},
    };
    const QList<std::pair<const char*, QString>> ways = {
        {"vanishes", QStringLiteral("> vanish")},
        {"ICE error", QStringLiteral("> error ice")},
        {"XSMP error", QStringLiteral("> error xsmp")},
    };
    for (const Lead& lead : leads) {
        for (const auto& [way, going] : ways) {
            QStringList steps = lead.steps;
            steps.replaceInStrings(QStringLiteral("gone"), going);
            steps << QStringLiteral("closed");
            QTest::addRow("%s, %s", way, lead.name)
                << steps << lead.asks << lead.dies << lead.endAccepted;
        }
    }
}

void SessionClientTests::managerGoesAway()
{
    QFETCH(QStringList, script);
    QFETCH(int, asks);
    QFETCH(int, dies);
    QFETCH(bool, endAccepted);

    QSignalSpy connection(client.get(), &TSessionClient::connectionChanged);
    QSignalSpy died(client.get(), &TSessionClient::dieRequested);
    QVERIFY2(join("previous"), qPrintable(failure));
    SessionScript session(*client, *manager, script);
    QCOMPARE(session.run(), QString());
    QCOMPARE(session.asks, asks);
    QVERIFY(!client->isConnected());
    QCOMPARE(client->isEndAccepted(), endAccepted);
    QCOMPARE(died.count(), dies);
    QCOMPARE(connection.count(), 2);
    QCOMPARE(connection.at(1).at(0), QVariant(false));

    // After a Die nothing new begins; otherwise the next manager is joined,
    // with the id this one gave.
    const QByteArray id = client->clientId();
    if (dies > 0) {
        QVERIFY(client->isEnding());
        ScriptedManager next;
        QVERIFY2(next.start(), qPrintable(next.failure()));
        QVERIFY(!client->open(next.address(), id, {"pixorante"}));
        QVERIFY(!client->isJoining());
        QCOMPARE(connection.count(), 2);
        return;
    }
    QVERIFY2(join(id), qPrintable(failure));
    SessionScript next(*client, *manager, LogOff("yes"));
    QCOMPARE(next.run(), QString());
    QVERIFY(client->isEndAccepted());
    QCOMPARE(connection.count(), 3);
}

// A manager that lets the client connect and then answers nothing more, at
// each step of the join: open() returns at once, the join is given up at its
// deadline and the client goes on without a session. The thread left
// waiting ends once the manager goes, and then the next manager is joined.
void SessionClientTests::managerNeverAnswers_data()
{
    QTest::addColumn<int>("answered"); // the client's messages the manager handles

    QTest::newRow("accepts and reads nothing") << 0;
    QTest::newRow("answers the ICE connection setup only") << 1;
    QTest::newRow("answers the protocol setup, not the registration") << 2;
}

void SessionClientTests::managerNeverAnswers()
{
    QFETCH(int, answered);

    ScriptedManager silent;
    QVERIFY2(silent.start({QStringLiteral("--answer"), QString::number(answered)}),
             qPrintable(silent.failure()));
    QSignalSpy joined(client.get(), &TSessionClient::joinFinished);
    QSignalSpy connection(client.get(), &TSessionClient::connectionChanged);
    client->setJoinDeadline(200);
    QVERIFY(client->open(silent.address(), {}, {"pixorante"}));
    QVERIFY(client->isJoining());
    QVERIFY(WaitUntil([this] { return !client->isJoining(); }));
    QCOMPARE(joined.count(), 1);
    QCOMPARE(joined.at(0).at(0), QVariant(false));
    QVERIFY(!client->isConnected());
    QCOMPARE(connection.count(), 0);

    // No second join while the first thread still waits.
    QVERIFY(TSessionClient::isJoinThreadRunning());
    ScriptedManager next;
    QVERIFY2(next.start(), qPrintable(next.failure()));
    QVERIFY(!client->open(next.address(), {}, {"pixorante"}));

    silent.stop();
    QVERIFY(WaitUntil([] { return !TSessionClient::isJoinThreadRunning(); }));
    QVERIFY2(join(), qPrintable(failure));
    QCOMPARE(connection.count(), 1);
}

void SessionClientTests::takeManagerAddress()
{
    const QByteArray address = "local/host:/tmp/.ICE-unix/1234,unix/host:/tmp/.ICE-unix/1234";
    qputenv("SESSION_MANAGER", address);
    QCOMPARE(TSessionClient::takeManagerAddress(), address);
    QVERIFY(!qEnvironmentVariableIsSet("SESSION_MANAGER"));
    QCOMPARE(TSessionClient::takeManagerAddress(), QByteArray());

    // No address, no connection.
    QSignalSpy connection(client.get(), &TSessionClient::connectionChanged);
    QVERIFY(!client->open(QByteArray(), QByteArray(), {"pixorante"}));
    QVERIFY(!client->isConnected());
    QCOMPARE(connection.count(), 0);
}

QTEST_GUILESS_MAIN(SessionClientTests)
#include "sessionclient_tests.moc"
