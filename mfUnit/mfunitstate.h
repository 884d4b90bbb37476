#pragma once

#include "glyph.h"

#include <cstdint>

// The whole state of the editor. Start-up owns the one instance and hands it
// to the main window; the window itself holds only its controls.
struct MfUnitState
{
    GlyphCells glyph;
    std::uint8_t ToolMode = 0;    // 0: pencil (writes 1), 1: eraser (writes 0)
    std::uint8_t Painting = 0;    // 1 while a pointer stroke is in progress
    std::uint8_t ListChanged = 0; // 1 from an Add until a save or "Очистить все"
};
