#include "logoutinhibitor.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

#include <limits>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString InhibitInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString ResponseSignal = QStringLiteral("Response");
// The portal's flag for a log-off.
constexpr uint InhibitLogout = 1;
// libdbus's "no timeout" (DBUS_TIMEOUT_INFINITE): a portal may take longer
// than the default 25 s, and an answer dropped at a timeout would leave its
// request held and never closed.
constexpr int NoTimeout = std::numeric_limits<int>::max();

// libdbus would start a bus of its own for an X display where none is named.
bool SessionBusIsNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/bus"));
}

// The request object the portal makes for a call from the connection with
// this unique name and handle token.
QString RequestPath(QString sender, const QString& token)
{
    sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

TLogoutInhibitor::TLogoutInhibitor(QObject* parent) : QObject(parent) {}

void TLogoutInhibitor::setBus(const QDBusConnection& bus)
{
    m_bus = bus;
    update();
}

void TLogoutInhibitor::useSessionBus()
{
    m_useSessionBus = true;
    update();
}

void TLogoutInhibitor::setHeld(bool held)
{
    if (held == m_wanted)
        return;
    m_wanted = held;
    update();
}

void TLogoutInhibitor::update()
{
    if (!m_bus && m_useSessionBus && m_wanted && SessionBusIsNamed())
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus || !m_bus->isConnected() || m_pending)
        return;
    QDBusConnection& bus = *m_bus;
    if (m_wanted && m_request.isEmpty()) {
        const QString token = QStringLiteral("pixorante%1").arg(++m_tokens);
        // Watched before the call: the Response may come right after the
        // answer, or before it.
        watchRequest(RequestPath(bus.baseService(), token));
        QDBusMessage call = QDBusMessage::createMethodCall(
            PortalService, PortalPath, InhibitInterface, QStringLiteral("Inhibit"));
        const QVariantMap options{
            {QStringLiteral("reason"), m_reason},
            {QStringLiteral("handle_token"), token},
        };
        call << m_window << InhibitLogout << options;
        m_pending = true;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, NoTimeout), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                &TLogoutInhibitor::inhibitAnswered);
    } else if (!m_wanted && !m_request.isEmpty()) {
        // Closing a request the portal has not answered yet withdraws it.
        bus.send(QDBusMessage::createMethodCall(PortalService, m_request, RequestInterface,
                                                QStringLiteral("Close")));
        forgetRequest();
    }
}

void TLogoutInhibitor::inhibitAnswered(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    m_pending = false;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        forgetRequest();
        return;
    }
    if (const QString path = reply.value().path(); path != m_request) {
        // A portal older than the handle token makes a path of its own.
        forgetRequest();
        watchRequest(path);
    }
    // A refusal that came before the answer leaves nothing to close; it is
    // not asked again until the inhibitor is next wanted.
    if (m_response && *m_response != 0U) {
        forgetRequest();
        return;
    }
    update();
}

void TLogoutInhibitor::requestAnswered(uint response, const QVariantMap&,
                                       const QDBusMessage& message)
{
    if (message.path() != m_request || m_response)
        return;
    m_response = response;
    if (response == 0U) {
        emit inhibitorChanged(true);
    } else if (!m_pending) {
        // Cancelled or refused: the portal has dropped the request.
        forgetRequest();
        return;
    }
    update();
}

void TLogoutInhibitor::watchRequest(const QString& path)
{
    if (!m_bus)
        return;
    m_request = path;
    m_response.reset();
    // Qt D-Bus delivers a bus signal only to a slot named by its signature.
    m_bus->connect(PortalService, path, RequestInterface, ResponseSignal, this,
                   SLOT(requestAnswered(uint, QVariantMap, QDBusMessage)));
}

void TLogoutInhibitor::forgetRequest()
{
    if (m_request.isEmpty() || !m_bus)
        return;
    const bool wasTaken = isTaken();
    m_bus->disconnect(PortalService, m_request, RequestInterface, ResponseSignal, this,
                      SLOT(requestAnswered(uint, QVariantMap, QDBusMessage)));
    m_request.clear();
    m_response.reset();
    if (wasTaken)
        emit inhibitorChanged(false);
}
