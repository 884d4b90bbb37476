// The yardstick for start-up time and memory: one window holding one
// QPlainTextEdit, built with the same flags as the editor.
#include <QApplication>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QPlainTextEdit(&window));
    window.resize(594, 370);
    window.show();
    return app.exec();
}
