#include "sessionclient.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaMethod>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// libICE's handlers know only the connection, and libICE takes one set of
// handlers for the process: what they tell the client is process-wide.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// The one client of this process.
TSessionClient* CurrentClient = nullptr;
// Set by the error handlers: the connection is to be closed once libICE has
// returned. A joining thread's handlers may set it too.
std::atomic<bool> ConnectionBroken = false;
// Joining threads still running, given up or not. libICE is not safe to use
// from two threads at once, so no connection is used while one runs.
std::atomic<int> JoiningThreads = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// How long a manager may take to let the client in.
constexpr int DefaultJoinDeadlineMs = 10000;

// libICE's default handlers end the process; these leave it to the client to
// close the connection.
void KeepRunningOnIoError(IceConn)
{
    ConnectionBroken = true;
}

void KeepRunningOnIceError(IceConn, Bool, int, unsigned long, int, int severity, IcePointer)
{
    if (severity != IceCanContinue)
        ConnectionBroken = true;
}

void KeepRunningOnSmError(SmcConn, Bool, int, unsigned long, int, int severity, SmPointer)
{
    if (severity != IceCanContinue)
        ConnectionBroken = true;
}

// libICE writes with write(), which raises SIGPIPE on a socket that the
// manager has closed, and the program leaves SIGPIPE at its default, which
// ends the process. While one lives, a SIGPIPE of this thread's is held back,
// and then dropped: libICE sees the failed write as a broken connection.
class HeldBrokenPipe
{
public:
    HeldBrokenPipe() : m_wasPending(IsPending())
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~HeldBrokenPipe()
    {
        if (!m_wasPending && IsPending()) {
            const timespec noWait{};
            sigtimedwait(&m_pipe, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    HeldBrokenPipe(const HeldBrokenPipe&) = delete;
    HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

private:
    static bool IsPending()
    {
        sigset_t pending;
        sigemptyset(&pending);
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t m_pipe{};
    sigset_t m_previous{};
    bool m_wasPending = false;
};

QByteArray UserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QByteArray::number(geteuid());
    return QByteArray(found->pw_name);
}

// One property of the session's; libSM copies it at once (its fields are
// not const, hence the copies).
void SetProperty(SmcConn connection, QByteArray name, QByteArray type, QList<QByteArray> values)
{
    std::vector<SmPropValue> propertyValues;
    propertyValues.reserve(std::size_t(values.size()));
    for (QByteArray& value : values)
        propertyValues.push_back(SmPropValue{int(value.size()), value.data()});
    SmProp property{name.data(), type.data(), int(propertyValues.size()), propertyValues.data()};
    std::array<SmProp*, 1> properties{&property};
    SmcSetProperties(connection, int(properties.size()), properties.data());
}

SmcConn Connection(void* connection)
{
    return static_cast<SmcConn>(connection);
}

// Data or the end of the stream waits on the socket: a read does not block.
bool IsReadable(int socket)
{
    pollfd watched{socket, POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

} // namespace

// One join, shared by the GUI thread and the thread that waits for the
// manager; whoever comes second cleans up.
struct SessionJoin
{
    std::mutex mutex;
    bool givenUp = false;
    bool finished = false;
    SmcConn connection = nullptr;
    QByteArray clientId;
    std::string error;
};

// libSM's callbacks, with the client as their data.
struct SessionCallbacks
{
    static TSessionClient* Client(SmPointer data) { return static_cast<TSessionClient*>(data); }

    // Each message is acted on once every message waiting is read.
    static void Later(SmPointer data, std::function<void()> act)
    {
        Client(data)->m_read.push_back(std::move(act));
    }
    template <void (TSessionClient::*Act)()> static void Later(SmcConn, SmPointer data)
    {
        Later(data, [client = Client(data)] { (client->*Act)(); });
    }

    static void SaveYourself(SmcConn, SmPointer data, int, Bool shutdown, int interactStyle, Bool)
    {
        Later(data, [client = Client(data), shutdown, interactStyle] {
            client->onSaveYourself(shutdown != 0, interactStyle);
        });
    }
    static void SaveComplete(SmcConn, SmPointer) {}
};

TSessionClient::TSessionClient(QObject* parent) : QObject(parent)
{
    m_joinDeadline.setSingleShot(true);
    m_joinDeadline.setInterval(DefaultJoinDeadlineMs);
    connect(&m_joinDeadline, &QTimer::timeout, this, &TSessionClient::giveUpJoin);
}

TSessionClient::~TSessionClient()
{
    // Told to no one: the window that listens is going too.
    const QSignalBlocker quiet(this);
    if (m_join) {
        const std::scoped_lock lock(m_join->mutex);
        m_join->givenUp = true;
        // Joined, but the news of it dies with this object.
        if (m_join->finished && m_join->connection) {
            const HeldBrokenPipe held;
            SmcCloseConnection(m_join->connection, 0, nullptr);
            m_join->connection = nullptr;
        }
    }
    m_join.reset();
    close();
}

bool TSessionClient::isJoinThreadRunning()
{
    return JoiningThreads > 0;
}

QByteArray TSessionClient::takeManagerAddress()
{
    QByteArray address = qgetenv("SESSION_MANAGER");
    qunsetenv("SESSION_MANAGER");
    return address;
}

bool TSessionClient::open(const QByteArray& address, const QByteArray& previousId,
                          const QStringList& restartCommand)
{
    close();
    if (address.isEmpty() || CurrentClient || m_died || JoiningThreads > 0)
        return false;
    m_restartCommand = restartCommand;
    m_shutdown = false;
    CurrentClient = this;

    IceSetIOErrorHandler(KeepRunningOnIoError);
    IceSetErrorHandler(KeepRunningOnIceError);
    SmcSetErrorHandler(KeepRunningOnSmError);
    ConnectionBroken = false;

    auto join = std::make_shared<SessionJoin>();
    m_join = join;
    ++JoiningThreads;
    // libSM reads the manager's answers with blocking reads: a manager that
    // accepts and never answers would hold this thread for good.
    std::thread([join, client = this, address, previousId] {
        const HeldBrokenPipe held;
        SmcCallbacks callbacks{};
        callbacks.save_yourself.callback = SessionCallbacks::SaveYourself;
        callbacks.save_yourself.client_data = client;
        callbacks.die.callback = SessionCallbacks::Later<&TSessionClient::onDie>;
        callbacks.die.client_data = client;
        callbacks.save_complete.callback = SessionCallbacks::SaveComplete;
        callbacks.save_complete.client_data = client;
        callbacks.shutdown_cancelled.callback =
            SessionCallbacks::Later<&TSessionClient::onShutdownCancelled>;
        callbacks.shutdown_cancelled.client_data = client;
        const unsigned long mask = SmcSaveYourselfProcMask | SmcDieProcMask |
                                   SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask;
        QByteArray addressCopy = address;
        QByteArray previous = previousId;
        char* clientId = nullptr;
        std::array<char, 256> error{};
        SmcConn connection =
            SmcOpenConnection(addressCopy.data(), nullptr, SmProtoMajor, SmProtoMinor, mask,
                              &callbacks, previous.isEmpty() ? nullptr : previous.data(), &clientId,
                              int(error.size()), error.data());
        const std::unique_ptr<char, void (*)(void*)> ownedId(clientId, std::free);
        const std::scoped_lock lock(join->mutex);
        if (join->givenUp) {
            // No one waits for it any more.
            if (connection)
                SmcCloseConnection(connection, 0, nullptr);
            --JoiningThreads;
            return;
        }
        join->connection = connection;
        join->clientId = QByteArray(ownedId.get());
        join->error = error.data();
        join->finished = true;
        --JoiningThreads;
        // Under the lock: the client cannot be destroyed meanwhile.
        QMetaObject::invokeMethod(client, &TSessionClient::takeJoin, Qt::QueuedConnection);
    }).detach();
    m_joinDeadline.start();
    return true;
}

void TSessionClient::takeJoin()
{
    if (!m_join)
        return;
    const std::shared_ptr<SessionJoin> join = std::move(m_join);
    m_joinDeadline.stop();
    SmcConn connection = nullptr;
    std::string error;
    {
        const std::scoped_lock lock(join->mutex);
        connection = std::exchange(join->connection, nullptr);
        error = join->error;
        m_clientId = join->clientId;
    }
    if (!connection) {
        qWarning("pixorante: no session management (%s)", error.c_str());
        CurrentClient = nullptr;
        emit joinFinished(false);
        return;
    }
    m_connection = connection;
    m_notifier = new QSocketNotifier(IceConnectionNumber(SmcGetIceConnection(connection)),
                                     QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSessionClient::processMessages);
    emit connectionChanged(true);
    emit joinFinished(true);
}

void TSessionClient::giveUpJoin()
{
    if (!m_join)
        return;
    {
        const std::scoped_lock lock(m_join->mutex);
        if (m_join->finished)
            return; // its news is on the way
        m_join->givenUp = true;
    }
    m_join.reset();
    CurrentClient = nullptr;
    qWarning("pixorante: no session management (the session manager did not answer in %d ms)",
             m_joinDeadline.interval());
    emit joinFinished(false);
}

void TSessionClient::processMessages()
{
    if (!m_connection)
        return;
    const HeldBrokenPipe held;
    // Every message waiting is read before any is answered. A manager that
    // ends the session without waiting for a slow client (gnome-session)
    // sends its saves, its Die and goes: answering the first save would find
    // it gone and break the connection with the Die still unread.
    IceConn ice = SmcGetIceConnection(Connection(m_connection));
    IceProcessMessagesStatus status = IceProcessMessagesSuccess;
    while (status == IceProcessMessagesSuccess && !ConnectionBroken &&
           IsReadable(IceConnectionNumber(ice)))
        status = IceProcessMessages(ice, nullptr, nullptr);
    if (status == IceProcessMessagesConnectionClosed)
        m_connection = nullptr; // libICE has freed it already
    for (const std::function<void()>& act : std::exchange(m_read, {}))
        act();
    if (status == IceProcessMessagesSuccess && !ConnectionBroken)
        return;
    if (m_diePending && m_notifier) {
        // die() closes it, as it does after any Die.
        m_notifier->setEnabled(false);
        return;
    }
    close();
}

void TSessionClient::close()
{
    const bool wasConnected = m_connection != nullptr || m_notifier != nullptr;
    const HeldBrokenPipe held;
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection) {
        // After a broken connection libICE writes nothing more.
        SmcCloseConnection(Connection(m_connection), 0, nullptr);
        m_connection = nullptr;
    }
    if (CurrentClient == this && !m_join)
        CurrentClient = nullptr;
    m_phase = SavePhase::None;
    m_endAccepted = false;
    m_propertiesSet = false;
    if (wasConnected)
        emit connectionChanged(false);
}

void TSessionClient::setProperties()
{
    SmcConn connection = Connection(m_connection);
    QList<QByteArray> restart;
    for (const QString& argument : m_restartCommand)
        restart.append(argument.toLocal8Bit());
    if (restart.isEmpty())
        restart.append(QCoreApplication::applicationFilePath().toLocal8Bit());
    const QByteArray program = restart.first();
    QList<QByteArray> clone = restart;
    restart << QByteArrayLiteral("-session") << m_clientId;
    SetProperty(connection, SmProgram, SmARRAY8, {program});
    SetProperty(connection, SmUserID, SmARRAY8, {UserName()});
    SetProperty(connection, SmRestartCommand, SmLISTofARRAY8, restart);
    SetProperty(connection, SmCloneCommand, SmLISTofARRAY8, clone);
    const char restartStyle = SmRestartIfRunning;
    SetProperty(connection, SmRestartStyleHint, SmCARD8, {QByteArray(&restartStyle, 1)});
    m_propertiesSet = true;
}

void TSessionClient::finishSave(bool success)
{
    m_phase = SavePhase::Done;
    if (m_connection)
        SmcSaveYourselfDone(Connection(m_connection), success ? True : False);
}

void TSessionClient::onSaveYourself(bool shutdown, int interactStyle)
{
    if (!m_connection)
        return; // read as the connection closed
    if (!m_propertiesSet)
        setProperties();
    if (shutdown)
        m_shutdown = true;
    m_endAccepted = false;
    m_dieWhenAnswered = false;
    if (!shutdown || !hasUnsavedWork || !hasUnsavedWork()) {
        finishSave(true);
        return;
    }
    // The question may be asked as a normal dialog, or, where the manager
    // allows only errors, as the warning that work would be lost.
    int dialog = -1;
    if (interactStyle == SmInteractStyleAny)
        dialog = SmDialogNormal;
    else if (interactStyle == SmInteractStyleErrors)
        dialog = SmDialogError;
    if (dialog >= 0 &&
        isSignalConnected(QMetaMethod::fromSignal(&TSessionClient::endQuestionWanted)) &&
        SmcInteractRequest(Connection(m_connection), dialog,
                           SessionCallbacks::Later<&TSessionClient::onInteract>, this)) {
        m_phase = SavePhase::WaitingToInteract;
        return;
    }
    // No way to ask: the work is not saved, and the close at Die asks.
    finishSave(false);
}

void TSessionClient::onInteract()
{
    if (m_phase != SavePhase::WaitingToInteract)
        return;
    m_phase = SavePhase::Asking;
    // Not inside libICE's message processing: the question runs its own loop.
    QTimer::singleShot(0, this, &TSessionClient::ask);
}

void TSessionClient::ask()
{
    if (m_phase != SavePhase::Asking)
        return;
    m_questionOpen = true;
    emit endQuestionWanted();
}

void TSessionClient::answerEndQuestion(bool yes)
{
    if (!m_questionOpen)
        return;
    m_questionOpen = false;
    if (m_dieWhenAnswered) {
        // A Die came while the question was up: the answer decides, whether
        // the connection was closed meanwhile or the Die was read just as the
        // answer came.
        m_dieWhenAnswered = false;
        m_diePending = false;
        close();
        m_endAccepted = yes;
        if (yes)
            emit dieRequested();
        return;
    }
    // The end may have been cancelled, or the manager gone, meanwhile.
    if (m_phase != SavePhase::Asking || !m_connection)
        return;
    const HeldBrokenPipe held;
    SmcInteractDone(Connection(m_connection), yes ? False : True);
    finishSave(yes);
    m_endAccepted = yes;
}

void TSessionClient::onDie()
{
    m_died = true;
    m_diePending = true;
    // The connection may close before die() runs: the manager often goes
    // right after its Die.
    m_acceptedAtDie = m_endAccepted;
    if (m_phase == SavePhase::Asking)
        m_dieWhenAnswered = true;
    // Closed outside libICE's processing, which still holds the connection.
    QTimer::singleShot(0, this, &TSessionClient::die);
}

void TSessionClient::die()
{
    // The answer to a question on the screen may have ended it already.
    if (!m_diePending)
        return;
    m_diePending = false;
    close();
    m_endAccepted = m_acceptedAtDie;
    if (!m_dieWhenAnswered)
        emit dieRequested();
}

void TSessionClient::onShutdownCancelled()
{
    m_shutdown = false;
    m_endAccepted = false;
    // A save still open is reported as not done; an answer to a question on
    // the screen is then dropped.
    if (m_phase == SavePhase::WaitingToInteract || m_phase == SavePhase::Asking)
        finishSave(false);
    m_phase = SavePhase::None;
}
