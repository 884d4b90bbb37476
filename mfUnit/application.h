#pragma once

#include <QApplication>

// The application object. Handlers are wired through the error-box guard; as
// a last resort a std::exception that still reaches the event dispatch is
// shown in the default error box and the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    // Qt's messages while the object is made are held back, and passed on
    // once it is made. A fatal one there means that no platform plugin
    // reached a display: the process ends with one line on standard error
    // and status 1, where Qt would abort and leave a core file.
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Ends the process with status code once the event loop has returned and
    // the window is gone. On X11 and offscreen it returns code, for main to
    // return and tear everything down as usual. On Wayland it ends the process
    // at once: Qt's Wayland client, tearing its connection down, stops one of
    // its two reader threads while the other waits in a read that the first
    // had prepared, and then waits for that thread forever. Nothing of ours is
    // left by then; the compositor and the buses see the connections close.
    int finish(int code);

    // Points every QSettings file that Qt names itself (the save dialog's
    // history and last folder, under "QtProject") below /dev/null, where no
    // folder can be made and no file read: no settings are read, and none
    // kept between runs. Files on disk stay as they are for other programs.
    static void keepNoSettings();

private:
    TApplication(int& argc, char** argv, QtMessageHandler previousHandler);
};
