#pragma once

#include <cstdint>

// The list is unsaved while the text control's own modified mark is set or an
// Add has happened since the last save or emptying. Nothing stores this.
inline bool IsListUnsaved(bool memoModified, std::uint8_t listChanged)
{
    return memoModified || listChanged != 0;
}
