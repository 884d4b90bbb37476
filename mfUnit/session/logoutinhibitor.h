#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

// Tells the desktop that a log-off would lose work: while held, a log-off
// inhibitor is taken through the desktop portal (org.freedesktop.portal.Inhibit,
// flag Logout) with the reason given, and released with its request's Close.
// The calls do not wait for their answers; where no portal answers nothing is
// held and nothing is said until the next time it is wanted.
class TLogoutInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit TLogoutInhibitor(QObject* parent = nullptr);

    // The bus to reach the portal on; until it is set nothing is taken.
    void setBus(const QDBusConnection& bus);
    // The session bus, reached when the inhibitor is first wanted, and only
    // where the session names one: no bus is started for it.
    void useSessionBus();
    // The portal's name for the window: "x11:<id in hex>", or empty.
    void setWindowIdentifier(const QString& identifier) { m_window = identifier; }
    void setReason(const QString& reason) { m_reason = reason; }

    // Whether the inhibitor is wanted; the portal is asked only on a change.
    void setHeld(bool held);
    bool isWanted() const { return m_wanted; }
    // The portal's request object while the inhibitor is taken, else empty.
    QString requestPath() const { return m_request; }

signals:
    // The portal took the inhibitor (true) or it was released (false).
    void inhibitorChanged(bool taken);

private:
    void update();
    void inhibitAnswered(QDBusPendingCallWatcher* watcher);

    std::optional<QDBusConnection> m_bus;
    QString m_window;
    QString m_reason;
    QString m_request;
    bool m_useSessionBus = false;
    bool m_wanted = false;
    bool m_pending = false;
    unsigned m_tokens = 0;
};
