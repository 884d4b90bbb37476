#include "logoutinhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString InhibitInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal's flag for a log-off.
constexpr uint InhibitLogout = 1;

} // namespace

TLogoutInhibitor::TLogoutInhibitor(QObject* parent) : QObject(parent) {}

void TLogoutInhibitor::setBus(const QDBusConnection& bus)
{
    m_bus = bus;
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
