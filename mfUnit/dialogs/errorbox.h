#pragma once

#include <QString>

#include <exception>
#include <utility>

// The application's default error box, modal: the message, with a full stop
// appended when its last character sorts after one ("abc" shows as "abc.",
// while "abc!" and "abc " stay), captioned with the application title, with a
// stop icon and an OK button.
void ShowDefaultErrorBox(const QString& message);

// Runs a handler and shows a std::exception that escapes it in the default
// error box, so that it never unwinds through Qt's own frames. Handlers report
// failures by throwing std::runtime_error with a UTF-8 message.
template <typename Handler, typename... Args> void RunGuarded(Handler&& handler, Args&&... args)
{
    try {
        std::forward<Handler>(handler)(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        ShowDefaultErrorBox(QString::fromUtf8(error.what()));
    }
}

// A slot for connect() that runs a member handler of object through
// RunGuarded. The slot takes exactly the handler's parameters, so Qt drops the
// signal's extra arguments as it does for any slot with fewer parameters.
template <typename Object, typename... Params>
auto Guarded(Object* object, void (Object::*handler)(Params...))
{
    return [object, handler](Params... args) {
        RunGuarded([&] { (object->*handler)(std::forward<Params>(args)...); });
    };
}
