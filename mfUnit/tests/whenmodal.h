#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Calls handle with the next modal widget of type T as soon as one is shown:
// a modal dialog's exec() returns only when the dialog closes, so the test
// answers it from the event loop.
template <typename T> void WhenModal(std::function<void(T*)> handle, int attemptsLeft = 500)
{
    QTimer::singleShot(10, [handle = std::move(handle), attemptsLeft] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            widget && widget->isVisible()) {
            handle(widget);
        } else if (attemptsLeft > 0) {
            WhenModal<T>(handle, attemptsLeft - 1);
        } else if (QWidget* other = QApplication::activeModalWidget()) {
            other->close(); // never leave the test hanging in exec()
        }
    });
}
