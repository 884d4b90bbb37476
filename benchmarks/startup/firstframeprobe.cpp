// Linked into the start-up benchmark's builds only. When the first top-level
// window has painted, prints the nanoseconds since STARTUP_PROBE_T0_NS (set
// by the launcher just before it starts the process) and ends the process.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class FirstFrameProbe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            seen = true;
            // The rest of the window's frame is painted and flushed before
            // the event loop comes back to this zero-time timer.
            QTimer::singleShot(0, [] {
                const char* t0 = std::getenv("STARTUP_PROBE_T0_NS");
                std::printf("first-frame-ns %lld\n", t0 ? NowNs() - std::atoll(t0) : -1LL);
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    bool seen = false;
};

void InstallProbe()
{
    qApp->installEventFilter(new FirstFrameProbe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
