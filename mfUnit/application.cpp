/*
 * Routes Qt's start-up messages, event delivery and process exit through one application class. A
 * private constructor receives the previous message handler as an argument, so the holding handler
 * is in place before the QApplication base is built. Messages collect in a mutex-guarded list
 * until the constructor body restores that handler and replays them in order.
 */
#include "application.h"

#include "errorbox.h"

#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct HeldMessage
{
    QtMsgType type;
    std::string file, function, category; // empty for a null pointer
    int line;
    QString text;
};

// The messages held back while the application object is made.
struct HeldMessages
{
    std::mutex mutex;
    std::vector<HeldMessage> messages;
};

HeldMessages& Held()
{
    static HeldMessages held;
    return held;
}

std::string Described(const char* variable)
{
    const char* value = std::getenv(variable);
    // An empty variable and a missing one read differently: DISPLAY="" against DISPLAY unset.
    return value ? std::string(variable) + "=\"" + value + '"' : std::string(variable) + " unset";
}

[[noreturn]] void EndWithoutDisplay()
{
    std::string line = "pixorante: no X display and no Wayland compositor reachable (" +
                       Described("DISPLAY") + ", " + Described("WAYLAND_DISPLAY");
    if (std::getenv("QT_QPA_PLATFORM"))
        line += ", " + Described("QT_QPA_PLATFORM");
    line += "); cannot open the window.\n";
    std::fputs(line.c_str(), stderr);
    // _Exit need not flush stdio buffers, so all output streams are flushed first.
    std::fflush(nullptr);
    // No abort: nothing is wrong with the program, and no core file is wanted.
    std::_Exit(1);
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        EndWithoutDisplay();
    // The context's pointers are only borrowed for this call, so their text is copied; a null one
    // becomes an empty string.
    const auto copy = [](const char* from) { return from ? std::string(from) : std::string(); };
    HeldMessages& held = Held();
    const std::scoped_lock lock(held.mutex);
    held.messages.push_back(HeldMessage{type, copy(context.file), copy(context.function),
                                        copy(context.category), context.line, text});
}

QtMessageHandler HoldMessages()
{
    return qInstallMessageHandler(HoldMessage);
}

void PassHeldMessagesOn(QtMessageHandler previousHandler)
{
    // This must come before the replay, or HoldMessage would just store each message again.
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage> held;
    {
        const std::scoped_lock lock(Held().mutex);
        // Swapping empties the shared list and lets the replay run without the mutex.
        held.swap(Held().messages);
    }
    // Takes a reference so that the pointer leads into held, which outlives each context.
    const auto pointer = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(pointer(message.file), message.line,
                                         pointer(message.function), pointer(message.category));
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace

// The delegation installs the holding handler before QApplication is made.
TApplication::TApplication(int& argc, char** argv) : TApplication(argc, argv, HoldMessages()) {}

TApplication::TApplication(int& argc, char** argv, QtMessageHandler previousHandler)
    : QApplication(argc, argv)
{
    PassHeldMessagesOn(previousHandler);
    keepNoSettings();
}

void TApplication::keepNoSettings()
{
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowDefaultErrorBox(QString::fromUtf8(error.what()));
        // Returning true reports the event as handled. Exceptions not derived from std::exception
        // still propagate.
        return true;
    }
}

int TApplication::finish(int code)
{
    // The prefix also matches variants such as "wayland-egl".
    if (!platformName().startsWith(QLatin1String("wayland")))
        return code;
    std::fflush(nullptr);
    std::_Exit(code);
}
