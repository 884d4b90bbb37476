#include "logoutinhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString InhibitInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal's flag for a log-off.
constexpr uint InhibitLogout = 1;

// libdbus would start a bus of its own for an X display where none is named.
bool SessionBusIsNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/bus"));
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
    if (!m_bus || !m_bus->isConnected())
        return;
    if (m_wanted && m_request.isEmpty() && !m_pending) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            PortalService, PortalPath, InhibitInterface, QStringLiteral("Inhibit"));
        const QVariantMap options{
            {QStringLiteral("reason"), m_reason},
            {QStringLiteral("handle_token"), QStringLiteral("pixorante%1").arg(++m_tokens)},
        };
        call << m_window << InhibitLogout << options;
        m_pending = true;
        auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                &TLogoutInhibitor::inhibitAnswered);
    } else if (!m_wanted && !m_request.isEmpty()) {
        m_bus->send(QDBusMessage::createMethodCall(PortalService, m_request, RequestInterface,
                                                   QStringLiteral("Close")));
        m_request.clear();
        emit inhibitorChanged(false);
    }
}

void TLogoutInhibitor::inhibitAnswered(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    m_pending = false;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError())
        return;
    m_request = reply.value().path();
    emit inhibitorChanged(true);
    // Released at once when it is no longer wanted.
    update();
}
