#pragma once

// The scripted session manager (xsmpmanager.cpp) as a child of a test, for the
// session client's tests and the window's part in a log-off. The test passes
// its path as PIXORANTE_XSMP_MANAGER.

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <functional>

namespace TestSupport {

// What a test waits at most for the client or the manager; only a failing
// test waits it out.
inline constexpr int SessionDeadlineMs = 20000;

// Runs the event loop until condition holds; false if the deadline came first.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(SessionDeadlineMs);
    QTimer wake; // ends the wait for events at the deadline
    wake.start(SessionDeadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class ScriptedManager
{
public:
    ScriptedManager() = default;
    ScriptedManager(const ScriptedManager&) = delete;
    ScriptedManager& operator=(const ScriptedManager&) = delete;
    ~ScriptedManager() { stop(); }

    // Starts the manager with the arguments of xsmpmanager.cpp; false (with
    // failure()) if it gave no address.
    bool start(const QStringList& arguments = {})
    {
        // No authority file: the manager lets every host in, and the client
        // offers no authentication when it finds none.
        qputenv("ICEAUTHORITY", QFile::encodeName(m_folder.filePath(QStringLiteral("none"))));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PIXORANTE_XSMP_MANAGER), arguments);
        if (!m_process.waitForStarted(SessionDeadlineMs))
            return fail(QStringLiteral("the manager did not start: ") + m_process.errorString());
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(SessionDeadlineMs))
                return fail(QStringLiteral("the manager gave no address"));
        }
        m_address = m_process.readLine().trimmed();
        return !m_address.isEmpty() || fail(QStringLiteral("the manager gave an empty address"));
    }

    QByteArray address() const { return m_address; }
    QString failure() const { return m_failure; }

    // Sends a command and waits until the manager has sent its message;
    // "vanish" waits until the manager has ended. The client reads nothing
    // meanwhile: the event loop does not run.
    bool send(const QByteArray& command)
    {
        if (m_process.state() != QProcess::Running)
            return fail(QStringLiteral("the manager has ended before \"%1\"")
                            .arg(QString::fromUtf8(command)));
        m_process.write(command + '\n');
        m_process.waitForBytesWritten(SessionDeadlineMs);
        // Qt ignores SIGPIPE from the first write to a child on; the program
        // leaves it at its default, under which a write to a manager that has
        // gone ends the process.
        std::signal(SIGPIPE, SIG_DFL);
        if (command == "vanish") {
            return m_process.waitForFinished(SessionDeadlineMs) ||
                   fail(QStringLiteral("the manager did not end"));
        }
        const QByteArray sent = "sent " + command;
        for (;;) {
            readLines();
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                const QByteArray& line = m_lines.at(i);
                if (line == sent) {
                    m_lines.removeAt(i);
                    return true;
                }
                if (line == "no-client " + command || line == "unknown " + command)
                    return fail(
                        QStringLiteral("the manager answered \"%1\"").arg(QString::fromUtf8(line)));
            }
            if (!m_process.waitForReadyRead(SessionDeadlineMs))
                return fail(QStringLiteral("the manager did not send \"%1\"")
                                .arg(QString::fromUtf8(command)));
        }
    }

    // Runs the steps in turn: "> command" sends the command, "< message"
    // waits for the client's next message, its properties passed over. The
    // first step that failed, with what was seen, or empty.
    QString exchange(const QStringList& steps)
    {
        for (const QString& step : steps) {
            const QByteArray text = step.mid(2).toUtf8();
            if (step.startsWith(QLatin1String("> "))) {
                if (!send(text))
                    return m_failure;
                continue;
            }
            QByteArray message = nextMessage();
            while (message.startsWith("property "))
                message = nextMessage();
            if (message != text)
                return QStringLiteral("expected \"%1\", the manager got \"%2\"")
                    .arg(QString::fromUtf8(text), QString::fromUtf8(message));
        }
        return {};
    }

    // The next line the manager printed about the client, or empty at the
    // deadline. The event loop runs meanwhile.
    QByteArray nextMessage()
    {
        if (!WaitUntil([this] {
                readLines();
                return !m_lines.isEmpty() || m_process.state() != QProcess::Running;
            }) ||
            m_lines.isEmpty())
            return {};
        return m_lines.takeFirst();
    }

    // Ends the manager: it ends when its input closes.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(SessionDeadlineMs))
            m_process.kill();
        m_process.waitForFinished(SessionDeadlineMs);
    }

private:
    bool fail(const QString& failure)
    {
        m_failure = failure;
        return false;
    }

    void readLines()
    {
        while (m_process.canReadLine())
            m_lines.append(m_process.readLine().chopped(1));
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_address;
    QByteArrayList m_lines;
    QString m_failure;
};

} // namespace TestSupport
