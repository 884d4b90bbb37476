#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class QDBusPendingCallWatcher;

// Tells the desktop that a log-off would lose work: while held, a log-off
// inhibitor is taken through the desktop portal (org.freedesktop.portal.Inhibit,
// flag Logout) with the reason given, and released with its request's Close.
// The inhibitor counts as taken only once the request's Response says so
// (0); a request the portal refuses holds nothing. The calls do not wait for
// their answers, and an answer is awaited as long as the portal takes: a
// request whose answer comes after a release is closed. Where no portal
// answers nothing is held and nothing is said until the next time it is
// wanted.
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
    QString requestPath() const { return isTaken() ? m_request : QString(); }

signals:
    // The portal took the inhibitor (true) or it was released (false).
    void inhibitorChanged(bool taken);

private:
    // org.freedesktop.portal.Request's Response, for the request asked for.
    Q_SLOT void requestAnswered(uint response, const QVariantMap& results,
                                const QDBusMessage& message);
    bool isTaken() const { return !m_request.isEmpty() && m_response == 0U; }
    void update();
    void inhibitAnswered(QDBusPendingCallWatcher* watcher);
    void watchRequest(const QString& path);
    // Stops watching the request and forgets it; says so if it was taken.
    void forgetRequest();

    std::optional<QDBusConnection> m_bus;
    QString m_window;
    QString m_reason;
    // The request asked for: its path as the portal makes it from the
    // connection's name and the token, then as its answer names it.
    QString m_request;
    // Its Response, once it came.
    std::optional<uint> m_response;
    bool m_useSessionBus = false;
    bool m_wanted = false;
    // The Inhibit call's answer is still to come.
    bool m_pending = false;
    unsigned m_tokens = 0;
};
