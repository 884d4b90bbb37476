// The yardstick for start-up time and memory: one window holding one
// QPlainTextEdit, built with the same flags as the editor. It opens centred
// as the editor does, so that both load the pointer's shape from the cursor
// theme (on a fresh X server the pointer rests at the screen's centre).
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QPlainTextEdit(&window));
    window.resize(594, 370);
    if (const QScreen* desktop = window.screen())
        window.move(desktop->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
