#include "application.h"
#include "glyph.h"
#include "mainform.h"
#include "mfunitstate.h"
#include "sessionclient.h"
#include "version.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    // The session manager speaks to the window's own client, not to Qt's.
    const QByteArray sessionManager = TSessionClient::takeManagerAddress();
    TApplication application(argc, argv);
    // The standard buttons and the save dialog speak the desktop's language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    MfUnitState state;
    ClearGlyph(state.Glyph);
    // The application name is the title: the error box caption and the task
    // bar's name. A display name would be appended to every window caption.
    QCoreApplication::setApplicationName(QStringLiteral("PIXORANTE"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIXORANTE_VERSION));
    // The Wayland app id and the X window class name the desktop entry, so
    // that the desktop finds the window's launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pixorante.Pixorante"));
    int code = 0;
    {
        TMainForm MainForm(state);
        MainForm.show();
        MainForm.joinDesktopSession(sessionManager);
        code = TApplication::exec();
    }
    return TApplication::finish(code);
}
