#pragma once

#include <QImage>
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

    // The same for a picture drawn in ink: its black pixels take the button's
    // text colour (QPalette::ButtonText, in which QToolButton draws its
    // caption), and follow the palette as the desktop changes it.
    void setInkPicture(const QString& path);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPicture(const QPixmap& picture);
    void showInkPicture();
    bool marksCheckedState() const;

    QImage inkPicture; // null for a picture shown in its own colours
    QColor inkShown;
};
