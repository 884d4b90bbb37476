#include "application.h"

#include "errorbox.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowDefaultErrorBox(QString::fromUtf8(error.what()));
        return true;
    }
}

int TApplication::finish(int code)
{
    if (!platformName().startsWith(QLatin1String("wayland")))
        return code;
    std::fflush(nullptr);
    std::_Exit(code);
}
