/*
 * Shows a message in a critical box over the active window and returns once the user has closed
 * it.
 */
#include "errorbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

namespace {

QString WithFullStop(const QString& message)
{
    // back() needs a non-empty string, hence the order of the tests.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace

void ShowDefaultErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    WithFullStop(message), QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
