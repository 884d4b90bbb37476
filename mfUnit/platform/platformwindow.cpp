#include "platformwindow.h"

#include "windowposition.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

bool IsWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Waits for the window's first expose, when an X window manager has framed
// it, and moves the window so that its frame is centred.
class FrameCentring : public QObject
{
    Q_OBJECT

public:
    FrameCentring(QWidget& window, QWindow& handle) : QObject(&handle), placed(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            const QWindow* handle = static_cast<QWindow*>(watched);
            if (handle->isExposed()) {
                const QMargins frame = handle->frameMargins();
                // Without a frame the first placement, made from the client size, is already
                // right.
                if (!frame.isNull() && placed.screen())
                    placed.move(CentredWindowPosition(placed.screen()->availableGeometry(),
                                                      placed.frameGeometry().size()));
                // The filter works once, so a later expose does not pull back a window that the
                // user has moved. Deletion waits for the event loop because this object's own
                // method is still running.
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget& placed;
};

// Brings the window back to its fixed height when the compositor, or a drag
// of its edge, leaves it another one in the normal state.
//
// The state is read when the queued check runs, not when the resize comes: a
// configure that maximizes may deliver the new size before the new state, and
// a window that then took back its normal height would not have the size the
// compositor configured, which xdg-shell makes a protocol error.
class NormalHeight : public QObject
{
    Q_OBJECT

public:
    NormalHeight(QWidget& window, QWindow& watched, int height)
        : QObject(&watched), held(window), handle(watched), fixedHeight(height)
    {
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange) &&
            !checkQueued) {
            checkQueued = true;
            QMetaObject::invokeMethod(this, &NormalHeight::holdInNormalState, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void holdInNormalState()
    {
        checkQueued = false;
        const bool takesGivenSize =
            handle.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        if (!takesGivenSize && handle.height() != fixedHeight)
            held.resize(held.width(), fixedHeight);
    }

    QWidget& held;
    QWindow& handle;
    const int fixedHeight;
    bool checkQueued = false;
};

} // namespace

void PlaceCentredOnTheDesktop(QWidget& window)
{
    if (IsWayland() || !window.screen())
        return;
    window.move(CentredWindowPosition(window.screen()->availableGeometry(), window.size()));
    window.winId();
    if (QWindow* handle = window.windowHandle())
        handle->installEventFilter(new FrameCentring(window, *handle));
}

void HoldHeightInNormalStateOnWayland(QWidget& window)
{
    if (!IsWayland())
        return;
    const int fixedHeight = window.maximumHeight();
    // The widget's own limit, not only its window's: Qt hands a widget's
    // limits to its window again whenever they or its layout change.
    window.setMaximumHeight(QWIDGETSIZE_MAX);
    window.winId();
    if (QWindow* handle = window.windowHandle())
        handle->installEventFilter(new NormalHeight(window, *handle, fixedHeight));
}

#include "platformwindow.moc"
