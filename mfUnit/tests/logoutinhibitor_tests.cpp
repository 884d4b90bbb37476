// The log-off inhibitor against a recording stand-in for the desktop portal
// on a private session bus: what it asks for and what it closes as the wish
// to hold it changes, answers that come late or not at all, and the window
// holding it while its list is unsaved.
#include "application.h"
#include "logoutinhibitor.h"
#include "mainform.h"
#include "testsupport.h"
#include "textsteps.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <climits>
#include <memory>

using namespace TestSupport;

namespace {

// The timeout of each call with an answer that Qt D-Bus (from its own
// thread) hands libdbus, by member, in order.
QMutex CallTimeoutsMutex;
QList<std::pair<QByteArray, int>> CallTimeouts;

} // namespace

// Stands over libdbus's own, which Qt D-Bus links: notes the call's timeout
// and sends it on.
struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;
extern "C" unsigned int dbus_connection_send_with_reply(DBusConnection* connection,
                                                        DBusMessage* message,
                                                        DBusPendingCall** pending, int timeout)
{
    using Send = unsigned int (*)(DBusConnection*, DBusMessage*, DBusPendingCall**, int);
    using Member = const char* (*)(DBusMessage*);
    static const auto send =
        reinterpret_cast<Send>(dlsym(RTLD_NEXT, "dbus_connection_send_with_reply"));
    static const auto member =
        reinterpret_cast<Member>(dlsym(RTLD_NEXT, "dbus_message_get_member"));
    {
        const QMutexLocker locker(&CallTimeoutsMutex);
        CallTimeouts.append({QByteArray(member(message)), timeout});
    }
    return send(connection, message, pending, timeout);
}

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString InhibitInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The tests' own call that the stand-in answers, to know what has arrived.
const QString MarkerInterface = QStringLiteral("io.github.pixorante.tests.Marker");
const QString UnsavedReason = QStringLiteral("Список символов не сохранён");
// A deadline only: every wait ends as soon as its condition holds.
constexpr int AnswerWait = 20000;

// A path as the value of a D-Bus address's key: every byte outside
// [-0-9A-Za-z_/.\*] as %xx, so that the temporary folder may lie anywhere.
QString DBusAddressValue(const QString& path)
{
    return QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/\\*", "~"));
}

// The request object the real portal makes for a call from `sender` with
// this handle token.
QString RequestPath(QString sender, const QString& token)
{
    sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// A connection of its own to the private bus, dropped when this goes.
class BusConnection
{
public:
    explicit BusConnection(const QString& address)
        : name(QStringLiteral("logoutinhibitor-tests-%1").arg(++count)),
          connection(QDBusConnection::connectToBus(address, name))
    {
    }
    ~BusConnection() { QDBusConnection::disconnectFromBus(name); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    QString name;
    QDBusConnection connection;

private:
    static inline int count = 0;
};

// Stands in for the desktop portal on a connection of its own: owns the
// portal's name, answers Inhibit with the request path the real portal gives
// and then the request's Response, and records every call to the portal's
// object and to the request objects below it, wherever the caller sent them.
class RecordingPortal : public QDBusVirtualObject
{
    Q_OBJECT

public:
    enum class Answer {
        AtOnce,           // the answer, then Response 0
        WhenTold,         // both held back until answerNow(), as a slow portal does
        ResponseWhenTold, // the answer at once, Response 0 held back
        Refuses,          // the answer, then Response 2, as the GTK backend may
        NoInterface,      // the error of a portal without the Inhibit interface
    };

    RecordingPortal(const QString& address, Answer answer) : bus(address), mode(answer) {}
    ~RecordingPortal() override
    {
        bus.connection.unregisterService(PortalService);
        bus.connection.unregisterObject(PortalPath, QDBusConnection::UnregisterTree);
    }
    RecordingPortal(const RecordingPortal&) = delete;
    RecordingPortal& operator=(const RecordingPortal&) = delete;

    bool start()
    {
        return bus.connection.registerVirtualObject(PortalPath, this, QDBusConnection::SubPath) &&
               bus.connection.registerService(PortalService);
    }

    bool isHoldingBack() const { return !heldBack.isEmpty(); }

    // Sends the answers and Responses held back so far, in the order asked.
    void answerNow()
    {
        for (const QDBusMessage& reply : std::as_const(heldBack))
            bus.connection.send(reply);
        heldBack.clear();
    }

    // The calls as "Inhibit" and "Close N" (N: the Inhibit, from 1, whose
    // answer named the path closed), anything else as interface, member, path.
    QStringList calls() const
    {
        QStringList described;
        for (const QDBusMessage& call : received) {
            if (call.interface() == InhibitInterface && call.member() == QLatin1String("Inhibit"))
                described << call.member();
            else if (const qsizetype answered = requestPaths.indexOf(call.path());
                     answered >= 0 && call.interface() == RequestInterface &&
                     call.member() == QLatin1String("Close"))
                described << QStringLiteral("Close %1").arg(answered + 1);
            else
                described << call.interface() + QLatin1Char('.') + call.member() +
                                 QLatin1Char(' ') + call.path();
        }
        return described;
    }

    // The Inhibit calls in the order they came.
    QList<QDBusMessage> inhibits() const
    {
        QList<QDBusMessage> found;
        for (const QDBusMessage& call : received)
            if (call.member() == QLatin1String("Inhibit"))
                found << call;
        return found;
    }

    QString introspect(const QString& path) const override
    {
        if (path == PortalPath)
            return QStringLiteral("<interface name=\"%1\"><method name=\"Inhibit\">"
                                  "<arg type=\"s\" direction=\"in\"/>"
                                  "<arg type=\"u\" direction=\"in\"/>"
                                  "<arg type=\"a{sv}\" direction=\"in\"/>"
                                  "<arg type=\"o\" direction=\"out\"/></method></interface>")
                .arg(InhibitInterface);
        return QStringLiteral("<interface name=\"%1\"><method name=\"Close\"/></interface>")
            .arg(RequestInterface);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == MarkerInterface)
            return connection.send(message.createReply());
        received << message;
        if (message.interface() == InhibitInterface &&
            message.member() == QLatin1String("Inhibit")) {
            if (mode == Answer::NoInterface)
                return connection.send(message.createErrorReply(
                    QDBusError::UnknownMethod,
                    QStringLiteral("No such interface “%1”").arg(InhibitInterface)));
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
            const QString path = RequestPath(
                message.service(), options.value(QStringLiteral("handle_token")).toString());
            requestPaths << path;
            const QDBusMessage reply =
                message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
            QDBusMessage response =
                QDBusMessage::createSignal(path, RequestInterface, QStringLiteral("Response"));
            response << uint(mode == Answer::Refuses ? 2 : 0) << QVariantMap();
            if (mode == Answer::WhenTold)
                heldBack << reply;
            else
                connection.send(reply);
            if (mode == Answer::WhenTold || mode == Answer::ResponseWhenTold)
                heldBack << response;
            else
                connection.send(response);
            return true;
        }
        return connection.send(message.createReply());
    }

    QStringList requestPaths; // the answer to each Inhibit, in order

private:
    BusConnection bus;
    Answer mode;
    QList<QDBusMessage> received;
    QList<QDBusMessage> heldBack;
};

// Returns once the stand-in has handled every call that `connection` sent
// before, and the connection has taken every answer the stand-in sent
// before handling it: a marker call goes the same way and comes back. Where
// nothing owns the portal's name, the bus answers in its place; a connection
// that is not connected has sent nothing.
bool Settle(const QDBusConnection& connection)
{
    if (!connection.isConnected())
        return true;
    const QDBusPendingCallWatcher watcher(connection.asyncCall(QDBusMessage::createMethodCall(
        PortalService, PortalPath, MarkerInterface, QStringLiteral("Mark"))));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    return finished.wait(AnswerWait);
}

// Collects what Qt's message handler is given while this lives, from any
// thread.
class PrintedMessages
{
public:
    PrintedMessages() : previous(qInstallMessageHandler(&PrintedMessages::collect)) {}
    ~PrintedMessages() { qInstallMessageHandler(previous); }
    PrintedMessages(const PrintedMessages&) = delete;
    PrintedMessages& operator=(const PrintedMessages&) = delete;

    QStringList taken() const
    {
        const QMutexLocker locker(&mutex);
        return messages;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const QMutexLocker locker(&mutex);
        messages << message;
    }

    QtMessageHandler previous;
    static inline QMutex mutex;
    static inline QStringList messages;
};

// What is wrong with the Inhibit calls: each for the window and reason
// given, the log-off flag alone, a handle token the portal can put in a path,
// and no token twice. Empty when all are right.
QString InhibitProblem(const QList<QDBusMessage>& inhibits, const QString& window,
                       const QString& reason)
{
    static const QRegularExpression PathElement(QStringLiteral("^[A-Za-z0-9_]+$"));
    QStringList tokens;
    for (const QDBusMessage& call : inhibits) {
        const QVariantList arguments = call.arguments();
        if (call.signature() != QLatin1String("sua{sv}"))
            return QStringLiteral("Inhibit%1 with the signature %2")
                .arg(tokens.size() + 1)
                .arg(call.signature());
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.at(2));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        if (arguments.at(0).toString() != window || arguments.at(1).toUInt() != 1 ||
            options.value(QStringLiteral("reason")).toString() != reason)
            return QStringLiteral("Inhibit for window \"%1\", flags %2, reason \"%3\"")
                .arg(arguments.at(0).toString())
                .arg(arguments.at(1).toUInt())
                .arg(options.value(QStringLiteral("reason")).toString());
        if (!PathElement.match(token).hasMatch() || tokens.contains(token))
            return QStringLiteral("handle token \"%1\" after %2").arg(token, tokens.join(u','));
        tokens << token;
    }
    return {};
}

} // namespace

class LogoutInhibitorTests : public QObject, public ShownWindow
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void asksAndCloses_data();
    void asksAndCloses();
    void waitsAsLongAsThePortalTakes();
    void recordMatchesThePortalAfterAnySequence_data();
    void recordMatchesThePortalAfterAnySequence();
    void noPortalHoldsNothingAndSaysNothing_data();
    void noPortalHoldsNothingAndSaysNothing();
    void windowHoldsWhileTheListIsUnsaved_data();
    void windowHoldsWhileTheListIsUnsaved();

private:
    QTemporaryDir busFolder;
    QProcess busDaemon;
    QString busAddress;
};

// A bus of the test's own, which the window's session bus connection also
// reaches. It activates no service: a call to a portal that nobody runs
// fails at once, as where none is installed, instead of starting the
// machine's own.
void LogoutInhibitorTests::initTestCase()
{
    TApplication::keepNoSettings();
    QVERIFY(busFolder.isValid());
    QFile config(busFolder.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                "<auth>EXTERNAL</auth><policy context=\"default\">"
                                "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                "</busconfig>")
                     .arg(DBusAddressValue(busFolder.path()))
                     .toUtf8());
    config.close();
    busDaemon.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config.fileName(),
                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY2(busDaemon.waitForStarted(AnswerWait), qPrintable(busDaemon.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(busDaemon.canReadLine() || busDaemon.state() != QProcess::Running,
                             AnswerWait);
    busAddress = QString::fromUtf8(busDaemon.readLine().trimmed());
    QVERIFY2(!busAddress.isEmpty(), busDaemon.readAllStandardError().constData());
    // The session bus is connected once per process, at its first use.
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
    const BusConnection probe(busAddress);
    QVERIFY(probe.connection.isConnected());
    QCOMPARE(QDBusConnection::sessionBus()
                 .interface()
                 ->serviceOwner(probe.connection.baseService())
                 .value(),
             probe.connection.baseService());
}

void LogoutInhibitorTests::cleanupTestCase()
{
    busDaemon.terminate();
    QVERIFY(busDaemon.waitForFinished(AnswerWait));
}

void LogoutInhibitorTests::cleanup()
{
    closeWindow();
}

// Each row holds and releases ("hold", "release") and has the stand-in send
// the answers and Responses it held back ("answer"); then the portal must
// have seen exactly `calls` (portalCalls) and the inhibitor hold the request
// of the Inhibit numbered `heldRequest` (from 1; 0: none), as it says.
void LogoutInhibitorTests::asksAndCloses_data()
{
    QTest::addColumn<int>("answer"); // RecordingPortal::Answer
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("heldRequest");

    const int atOnce = int(RecordingPortal::Answer::AtOnce);
    const int whenTold = int(RecordingPortal::Answer::WhenTold);
    const int responseWhenTold = int(RecordingPortal::Answer::ResponseWhenTold);
    const int refuses = int(RecordingPortal::Answer::Refuses);
    QTest::newRow("held") << atOnce << QStringList{"hold"} << QStringList{"Inhibit"} << 1;
    QTest::newRow("held twice") << atOnce << QStringList{"hold", "hold"} << QStringList{"Inhibit"}
                                << 1;
    QTest::newRow("released") << atOnce << QStringList{"hold", "release"}
                              << QStringList{"Inhibit", "Close 1"} << 0;
    QTest::newRow("released twice") << atOnce << QStringList{"hold", "release", "release"}
                                    << QStringList{"Inhibit", "Close 1"} << 0;
    QTest::newRow("held again") << atOnce << QStringList{"hold", "release", "hold"}
                                << QStringList{"Inhibit", "Close 1", "Inhibit"} << 2;
    QTest::newRow("held twice before the answer")
        << whenTold << QStringList{"hold", "hold", "answer"} << QStringList{"Inhibit"} << 1;
    QTest::newRow("released before the answer")
        << whenTold << QStringList{"hold", "release", "answer"} << QStringList{"Inhibit", "Close 1"}
        << 0;
    QTest::newRow("released and held again before the answer")
        << whenTold << QStringList{"hold", "release", "hold", "answer"} << QStringList{"Inhibit"}
        << 1;
    QTest::newRow("released before the answer, then held")
        << whenTold << QStringList{"hold", "release", "answer", "hold", "answer"}
        << QStringList{"Inhibit", "Close 1", "Inhibit"} << 2;
    QTest::newRow("answered, no Response yet: not held")
        << responseWhenTold << QStringList{"hold"} << QStringList{"Inhibit"} << 0;
    QTest::newRow("answered, then Response 0")
        << responseWhenTold << QStringList{"hold", "answer"} << QStringList{"Inhibit"} << 1;
    QTest::newRow("released before the Response")
        << responseWhenTold << QStringList{"hold", "release", "answer"}
        << QStringList{"Inhibit", "Close 1"} << 0;
    QTest::newRow("Response 2: nothing held")
        << refuses << QStringList{"hold"} << QStringList{"Inhibit"} << 0;
    QTest::newRow("Response 2, released: nothing to close")
        << refuses << QStringList{"hold", "release"} << QStringList{"Inhibit"} << 0;
    QTest::newRow("Response 2, released and held again")
        << refuses << QStringList{"hold", "release", "hold"} << QStringList{"Inhibit", "Inhibit"}
        << 0;
}

void LogoutInhibitorTests::asksAndCloses()
{
    QFETCH(int, answer);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(int, heldRequest);

    RecordingPortal portal(busAddress, RecordingPortal::Answer(answer));
    QVERIFY(portal.start());
    const BusConnection client(busAddress);
    TLogoutInhibitor inhibitor;
    QSignalSpy taken(&inhibitor, &TLogoutInhibitor::inhibitorChanged);
    const QString window = QStringLiteral("x11:3a0000b");
    inhibitor.setWindowIdentifier(window);
    inhibitor.setReason(QStringLiteral("a reason"));
    inhibitor.setBus(client.connection);
    for (const QString& step : std::as_const(steps)) {
        if (step == QLatin1String("answer"))
            portal.answerNow();
        else
            inhibitor.setHeld(step == QLatin1String("hold"));
        QVERIFY(Settle(client.connection));
    }
    // What an answer made the inhibitor send has come too.
    QVERIFY(Settle(client.connection));

    QCOMPARE(portal.calls(), calls);
    QCOMPARE(InhibitProblem(portal.inhibits(), window, QStringLiteral("a reason")), QString());
    QCOMPARE(inhibitor.requestPath(),
             heldRequest ? portal.requestPaths.at(heldRequest - 1) : QString());
    QCOMPARE(!taken.isEmpty() && taken.last().at(0).toBool(), heldRequest != 0);
}

// A portal that takes longer than Qt D-Bus's default 25 s to answer (the
// stand-in holds its answer until told): the call is handed to libdbus with
// no timeout, so the late answer is taken, and the inhibitor held then.
void LogoutInhibitorTests::waitsAsLongAsThePortalTakes()
{
    RecordingPortal portal(busAddress, RecordingPortal::Answer::WhenTold);
    QVERIFY(portal.start());
    const BusConnection client(busAddress);
    TLogoutInhibitor inhibitor;
    inhibitor.setBus(client.connection);
    {
        const QMutexLocker locker(&CallTimeoutsMutex);
        CallTimeouts.clear();
    }
    inhibitor.setHeld(true);
    QVERIFY(Settle(client.connection));
    QList<int> inhibitTimeouts;
    {
        const QMutexLocker locker(&CallTimeoutsMutex);
        for (const auto& [member, timeout] : std::as_const(CallTimeouts))
            if (member == "Inhibit")
                inhibitTimeouts << timeout;
    }
    // libdbus's DBUS_TIMEOUT_INFINITE; -1 would be its default of 25 s.
    QCOMPARE(inhibitTimeouts, QList<int>{INT_MAX});
    QCOMPARE(inhibitor.requestPath(), QString());

    portal.answerNow();
    QVERIFY(Settle(client.connection));
    QCOMPARE(inhibitor.requestPath(), portal.requestPaths.value(0));
    QCOMPARE(portal.calls(), QStringList{"Inhibit"});
}

// Any sequence of holds, releases and answers let out, however the portal
// answers: once every answer is in, the portal holds (answered 0 and not
// closed) at most one request, the one the inhibitor names, and one while
// the inhibitor is wanted; no request is closed twice. (A release before the
// answer closes the request once the answer comes, and a refusal right
// behind that answer crosses the Close: that one Close stays harmless.)
void LogoutInhibitorTests::recordMatchesThePortalAfterAnySequence_data()
{
    QTest::addColumn<int>("answer");    // RecordingPortal::Answer
    QTest::addColumn<bool>("heldLast"); // the last step holds, or releases

    const QList<std::pair<const char*, RecordingPortal::Answer>> modes = {
        {"at once", RecordingPortal::Answer::AtOnce},
        {"answers late", RecordingPortal::Answer::WhenTold},
        {"Response late", RecordingPortal::Answer::ResponseWhenTold},
        {"refuses", RecordingPortal::Answer::Refuses},
    };
    for (const auto& [name, mode] : modes) {
        QTest::addRow("%s, held last", name) << int(mode) << true;
        QTest::addRow("%s, released last", name) << int(mode) << false;
    }
}

void LogoutInhibitorTests::recordMatchesThePortalAfterAnySequence()
{
    QFETCH(int, answer);
    QFETCH(bool, heldLast);
    const auto mode = RecordingPortal::Answer(answer);

    RecordingPortal portal(busAddress, mode);
    QVERIFY(portal.start());
    const BusConnection client(busAddress);
    TLogoutInhibitor inhibitor;
    inhibitor.setBus(client.connection);
    QRandomGenerator random(36);
    for (int step = 0; step < 400; ++step) {
        const quint32 choice = random.bounded(3U);
        if (choice == 2U)
            portal.answerNow();
        else
            inhibitor.setHeld(choice == 0U);
        // Now and then the answers reach the inhibitor between two steps.
        if (random.bounded(4U) == 0U)
            QVERIFY(Settle(client.connection));
    }
    inhibitor.setHeld(!heldLast);
    inhibitor.setHeld(heldLast);
    // Until a round lets nothing out and brings no call: the stand-in holds
    // an answer back only once it has handled the call.
    for (qsizetype seen = -1; seen != portal.calls().size() || portal.isHoldingBack();) {
        seen = portal.calls().size();
        QVERIFY(Settle(client.connection));
        portal.answerNow();
        QVERIFY(Settle(client.connection));
    }

    QMap<QString, int> closes;
    for (const QString& call : portal.calls())
        if (call.startsWith(QLatin1String("Close ")))
            ++closes[portal.requestPaths.at(call.mid(6).toInt() - 1)];
    QStringList held;
    for (const QString& path : std::as_const(portal.requestPaths)) {
        QVERIFY2(closes.value(path) <= 1, qPrintable(path + " closed twice"));
        if (mode != RecordingPortal::Answer::Refuses && closes.value(path) == 0)
            held << path;
    }
    QVERIFY(portal.requestPaths.size() > 1);
    QCOMPARE(held, inhibitor.requestPath().isEmpty() ? QStringList{}
                                                     : QStringList{inhibitor.requestPath()});
    QCOMPARE(!held.isEmpty(), inhibitor.isWanted() && mode != RecordingPortal::Answer::Refuses);
}

// Where no portal answers (nothing owns its name, it lacks the Inhibit
// interface, or there is no bus) nothing is held, nothing is printed, and
// nothing hangs on: a portal that answers later is asked the next time the
// inhibitor is wanted.
void LogoutInhibitorTests::noPortalHoldsNothingAndSaysNothing_data()
{
    QTest::addColumn<QString>("portal");
    QTest::newRow("no portal on the bus") << "none";
    QTest::newRow("a portal without Inhibit") << "no interface";
    QTest::newRow("no bus") << "no bus";
}

void LogoutInhibitorTests::noPortalHoldsNothingAndSaysNothing()
{
    QFETCH(QString, portal);
    const bool onBus = portal != QLatin1String("no bus");
    const BusConnection client(
        onBus ? busAddress
              : "unix:path=" + DBusAddressValue(busFolder.filePath(QStringLiteral("none"))));
    QCOMPARE(client.connection.isConnected(), onBus);
    std::unique_ptr<RecordingPortal> refusing;
    if (portal == QLatin1String("no interface")) {
        refusing =
            std::make_unique<RecordingPortal>(busAddress, RecordingPortal::Answer::NoInterface);
        QVERIFY(refusing->start());
    }

    TLogoutInhibitor inhibitor;
    QSignalSpy taken(&inhibitor, &TLogoutInhibitor::inhibitorChanged);
    {
        const PrintedMessages printed;
        inhibitor.setBus(client.connection);
        inhibitor.setHeld(true);
        QVERIFY(Settle(client.connection));
        QCOMPARE(printed.taken(), QStringList());
    }
    QCOMPARE(inhibitor.requestPath(), QString());
    QCOMPARE(taken.count(), 0);
    if (!onBus)
        return;

    refusing.reset();
    RecordingPortal answering(busAddress, RecordingPortal::Answer::AtOnce);
    QVERIFY(answering.start());
    inhibitor.setHeld(false);
    inhibitor.setHeld(true);
    QVERIFY(Settle(client.connection));
    QCOMPARE(answering.calls(), QStringList{"Inhibit"});
    QCOMPARE(inhibitor.requestPath(), answering.requestPaths.value(0));
}

// The window's steps, each followed until the portal has seen what it made
// the window send: "add" (Добавить), "save" (to a file in a folder of the
// test's), "cancelsave" (the save dialog cancelled), "clearall" and
// "keepall" (Очистить все, answered Yes or No), and the text control's own
// (textsteps.h). The portal must have seen exactly `calls`.
void LogoutInhibitorTests::windowHoldsWhileTheListIsUnsaved_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("heldRequest");

    QTest::newRow("Add, save, Add, clear all, typing")
        << QStringList{"add", "save", "add", "clearall", "type:a"}
        << QStringList{"Inhibit", "Close 1", "Inhibit", "Close 2", "Inhibit"} << 3;
    QTest::newRow("Add, typing, Add: one")
        << QStringList{"add", "type:a", "add"} << QStringList{"Inhibit"} << 1;
    QTest::newRow("typing, save") << QStringList{"type:ab", "save"}
                                  << QStringList{"Inhibit", "Close 1"} << 0;
    QTest::newRow("Add, save cancelled")
        << QStringList{"add", "cancelsave"} << QStringList{"Inhibit"} << 1;
    QTest::newRow("Add, clear all answered No")
        << QStringList{"add", "keepall"} << QStringList{"Inhibit"} << 1;
    QTest::newRow("saving and clearing a saved list")
        << QStringList{"save", "clearall"} << QStringList{} << 0;
}

void LogoutInhibitorTests::windowHoldsWhileTheListIsUnsaved()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(int, heldRequest);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingPortal portal(busAddress, RecordingPortal::Answer::AtOnce);
    QVERIFY(portal.start());
    QVERIFY(showWindow());
    form->joinDesktopSession(QByteArray());
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(Settle(bus));

    const ExtraSteps windowSteps{
        {"add", [this](const QString&) { QTest::mouseClick(form->btnAdd, Qt::LeftButton); }},
        {"save",
         [this, &folder](const QString&) {
             AnswerSaveDialog(folder.filePath(QStringLiteral("saved")));
             QTest::mouseClick(form->btnSave, Qt::LeftButton);
         }},
        {"cancelsave",
         [this](const QString&) {
             AnswerSaveDialog(QString());
             QTest::mouseClick(form->btnSave, Qt::LeftButton);
         }},
        {"clearall",
         [this](const QString&) {
             SeenBox asked;
             AnswerMessageBox(QMessageBox::Yes, &asked);
             QTest::mouseClick(form->btnClearAll, Qt::LeftButton);
         }},
        {"keepall", [this](const QString&) {
             SeenBox asked;
             AnswerMessageBox(QMessageBox::No, &asked);
             QTest::mouseClick(form->btnClearAll, Qt::LeftButton);
         }}};
    for (const QString& step : std::as_const(steps)) {
        QCOMPARE(RunTextSteps(*form->MemoResult, {step}, windowSteps), QString());
        QVERIFY(Settle(bus));
    }
    QVERIFY(Settle(bus));

    QCOMPARE(portal.calls(), calls);
    // The portal's name for a window: its X id on X, none elsewhere.
    const QString window = QGuiApplication::platformName() == QLatin1String("xcb")
                               ? QStringLiteral("x11:%1").arg(form->winId(), 0, 16)
                               : QString();
    QCOMPARE(InhibitProblem(portal.inhibits(), window, UnsavedReason), QString());
    QCOMPARE(form->LogoutInhibitor.requestPath(),
             heldRequest ? portal.requestPaths.at(heldRequest - 1) : QString());
}

QTEST_MAIN(LogoutInhibitorTests)
#include "logoutinhibitor_tests.moc"
