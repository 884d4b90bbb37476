#pragma once

#include "glyph.h"

#include <cstdint>

// The whole state of the editor. Start-up owns the one instance and hands it
// to the main window; the window itself holds only its controls.
struct MfUnitState
{
    // What ToolMode holds: the pencil writes 1, the eraser 0.
    static constexpr std::uint8_t PencilTool = 0;
    static constexpr std::uint8_t EraserTool = 1;

    GlyphCells Glyph;
    std::uint8_t ToolMode = PencilTool;
    std::uint8_t Painting = 0;    // 1 while a pointer stroke is in progress
    std::uint8_t ListChanged = 0; // 1 from an Add until a save or "Очистить все"
};
