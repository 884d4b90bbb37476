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
    // at once. Nothing of ours is left by then; the compositor and the buses
    // see the connections close.
    // Works around qtwayland's src/client/qwaylanddisplay.cpp (6.4 to 6.8):
    // EventThread::run leaves its loop when waitForReading() sees it quitting,
    // without cancelling the read that readAndDispatchEvents() prepared for
    // it, so the frame queue's reader waits for that read forever and
    // ~QWaylandDisplay waits for the reader. Remove it once run() cancels that
    // read: tests/e2e/exit_when_starved.py then counts no hung run with finish
    // returning code on Wayland too.
    static int finish(int code);

    // Points every QSettings file that Qt names itself (the save dialog's
    // history and last folder, under "QtProject") below /dev/null, where no
    // folder can be made and no file read: no settings are read, and none
    // kept between runs. Files on disk stay as they are for other programs.
    static void keepNoSettings();

private:
    TApplication(int& argc, char** argv, QtMessageHandler previousHandler);
};
