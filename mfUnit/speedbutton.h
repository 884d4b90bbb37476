#pragma once

#include <QToolButton>

// A speed button: a picture button that never takes the keyboard focus and
// answers the left mouse button only. Flat buttons (autoRaise) show their
// frame only while the pointer is over them; checkable buttons in an
// exclusive QButtonGroup form a radio group whose down button stays down
// when it is clicked again.
class TSpeedButton : public QToolButton
{
    Q_OBJECT

public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    // Shows the picture at its own size; magenta pixels are transparent.
    void setPicture(const QString& path);
};
