#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct SessionJoin;

// The program as a client of an X session manager (XSMP over ICE). At the end
// of a session with unsaved work the window is asked once; a Yes holds until
// the manager ends the program (Die), cancels that end (ShutdownCancelled) or
// goes away. A manager that goes away, or breaks the protocol, ends only this
// connection, never the program. Joining runs off the GUI thread, so a
// manager that never answers cannot hold the window.
//
// The toolkit would connect to the manager itself and ask again at Die, so
// main() takes the address out of the environment first (takeManagerAddress)
// and hands it to open().
class TSessionClient : public QObject
{
    Q_OBJECT

public:
    explicit TSessionClient(QObject* parent = nullptr);
    ~TSessionClient() override;
    TSessionClient(const TSessionClient&) = delete;
    TSessionClient& operator=(const TSessionClient&) = delete;

    // Removes SESSION_MANAGER from the environment and returns its value
    // (empty when unset). Call before the application object is made.
    static QByteArray takeManagerAddress();

    // Starts joining the manager at address (a SESSION_MANAGER value), taking
    // up previousId (the id the session gave the last run; may be empty), and
    // returns at once; joinFinished tells how it went. A manager that has not
    // let the client in within the join deadline is given up: the program
    // runs without a session. The manager restarts the program with
    // restartCommand followed by "-session" and the id. Nothing happens for
    // an empty address, after a Die, or while an earlier join still waits in
    // its thread; returns whether a join started.
    bool open(const QByteArray& address, const QByteArray& previousId,
              const QStringList& restartCommand);
    void setJoinDeadline(int milliseconds) { m_joinDeadline.setInterval(milliseconds); }
    bool isConnected() const { return m_connection != nullptr; }
    bool isJoining() const { return m_join != nullptr; }
    // Whether a thread of a join, given up or not, still waits for its
    // manager; no join starts meanwhile.
    static bool isJoinThreadRunning();
    QByteArray clientId() const { return m_clientId; }

    // True from a log-off's SaveYourself until ShutdownCancelled, and for good
    // after a Die: the session is ending, and nothing new is to begin.
    bool isEnding() const { return m_shutdown || m_died; }

    // Read when a session starts to end.
    std::function<bool()> hasUnsavedWork;

    // True from a Yes to the end question until that end is cancelled or the
    // manager goes away: a close in between need not ask again.
    bool isEndAccepted() const { return m_endAccepted; }
    // endQuestionWanted is waiting for its answer.
    bool isEndQuestionOpen() const { return m_questionOpen; }

    // The answer to endQuestionWanted: true lets the session end. An answer
    // to no open question is dropped.
    void answerEndQuestion(bool yes);

signals:
    // A log-off with unsaved work may go on only if the user agrees; emitted
    // outside libSM's processing. Answer through answerEndQuestion, at once or
    // later.
    void endQuestionWanted();
    // The manager ends the program (Die). The connection is closed by then.
    void dieRequested();
    // The connection opened or closed.
    void connectionChanged(bool connected);
    // The join that open() started has ended: connected, refused, or given up
    // at its deadline.
    void joinFinished(bool joined);

private:
    enum class SavePhase {
        None,              // no save in progress
        WaitingToInteract, // an interaction was requested
        Asking,            // the end question is open
        Done,              // SaveYourselfDone is sent
    };

    friend struct SessionCallbacks;

    void takeJoin();
    void giveUpJoin();
    void processMessages();
    void close();
    void setProperties();
    void finishSave(bool success);
    void ask();

    void onSaveYourself(bool shutdown, int interactStyle);
    void onInteract();
    void onDie();
    void die();
    void onShutdownCancelled();

    // What the messages read in one go ask for, done once all are read.
    std::vector<std::function<void()>> m_read;
    void* m_connection = nullptr; // SmcConn
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_clientId;
    QStringList m_restartCommand;
    SavePhase m_phase = SavePhase::None;
    std::shared_ptr<SessionJoin> m_join;
    QTimer m_joinDeadline;
    bool m_endAccepted = false;
    bool m_questionOpen = false;
    bool m_shutdown = false;
    bool m_died = false;
    // A Die is read and the connection is still to be closed.
    bool m_diePending = false;
    // Whether the end was accepted when the Die was read.
    bool m_acceptedAtDie = false;
    // A Die that came while the end question was open waits for its answer.
    bool m_dieWhenAnswered = false;
    bool m_propertiesSet = false;
};
