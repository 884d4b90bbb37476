#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QSocketNotifier;

// The program as a client of an X session manager (XSMP over ICE). At the end
// of a session with unsaved work the window is asked once; a Yes holds until
// the manager ends the program (Die), cancels that end (ShutdownCancelled) or
// goes away. A manager that goes away, or breaks the protocol, ends only this
// connection, never the program.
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

    // Connects to the manager at address (a SESSION_MANAGER value), taking up
    // previousId (the id the session gave the last run; may be empty). The
    // manager restarts the program with restartCommand followed by
    // "-session" and the id. Nothing happens for an empty address; returns
    // whether a connection stands.
    bool open(const QByteArray& address, const QByteArray& previousId,
              const QStringList& restartCommand);
    bool isConnected() const { return m_connection != nullptr; }
    QByteArray clientId() const { return m_clientId; }

    // The window's answers. hasUnsavedWork is read when a session starts to
    // end; askToEnd asks the user and returns true to let the session end.
    std::function<bool()> hasUnsavedWork;
    std::function<bool()> askToEnd;

    // True from a Yes to askToEnd until that end is cancelled or the manager
    // goes away: a close in between need not ask again.
    bool isEndAccepted() const { return m_endAccepted; }

signals:
    // The manager ends the program (Die). The connection is closed by then.
    void dieRequested();
    // The connection opened or closed.
    void connectionChanged(bool connected);

private:
    enum class SavePhase {
        None,              // no save in progress
        WaitingToInteract, // an interaction was requested
        Asking,            // askToEnd is running
        Done,              // SaveYourselfDone is sent
    };

    friend struct SessionCallbacks;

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

    void* m_connection = nullptr; // SmcConn
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_clientId;
    QStringList m_restartCommand;
    SavePhase m_phase = SavePhase::None;
    bool m_endAccepted = false;
    // A Die is read and the connection is still to be closed.
    bool m_diePending = false;
    // A Die that came while askToEnd ran waits for its answer.
    bool m_dieWhenAnswered = false;
    bool m_propertiesSet = false;
};
