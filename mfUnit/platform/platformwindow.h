#pragma once

class QWidget;

// Places a top-level window centred on its desktop, frame included: first by
// its client size, then once more after the first show, when the window
// manager has told its frame. Wayland lets no client place its window, so
// there it does nothing.
void PlaceCentredOnTheDesktop(QWidget& window);

// xdg-shell requires a maximized or full-screen window to take the size the
// compositor gives, and Qt's own title bar offers maximize whatever the size
// limits say. On Wayland the window therefore leaves its height to the
// compositor in those states and holds it fixed only in the normal state.
void HoldHeightInNormalStateOnWayland(QWidget& window);
