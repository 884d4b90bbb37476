#pragma once

#include <QApplication>

// The application object. Handlers are wired through the error-box guard; as
// a last resort a std::exception that still reaches the event dispatch is
// shown in the default error box and the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
