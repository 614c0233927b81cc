// The text screen and keyboard as the rest of the program sees them: an 80x25
// grid of PC text cells (one CP437 byte and one attribute byte each) that is
// presented to some terminal, and a stream of system key codes coming back.
// Two implementations: the real Unix terminal and the headless one for tests.
#pragma once
#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "platform/keys.h"

namespace kova::platform {

constexpr int ROWS = 25;
constexpr int COLS = 80;

// One character cell exactly like PC text memory: character, then attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

// Row-major, index (row-1)*COLS + (col-1) for 1-based row and column.
using CellGrid = std::array<Cell, ROWS * COLS>;

enum class CursorShape { hidden, underline, block };

struct CursorState {
    int row = 1;   // 1-based screen position
    int col = 1;
    CursorShape shape = CursorShape::underline;
    bool operator==(const CursorState&) const = default;
};

class Terminal {
public:
    virtual ~Terminal() = default;

    // Bring the terminal up to date with the grid and the cursor. Called just
    // before every wait for a key; sends only what changed.
    virtual void present(const CellGrid& grid, const CursorState& cursor) = 0;

    // Hint from the screen handler: full-width rows top..bottom (1-based,
    // inclusive) of the grid were just scrolled by n lines (n > 0: up). A
    // renderer may use the terminal's own scrolling for the next present().
    virtual void scrolled(int top, int bottom, int n) { (void)top; (void)bottom; (void)n; }

    // The next decoded key, waiting at most timeout_ms (negative: no limit).
    // Returns 0 when the time ran out. The headless terminal throws
    // ScriptEnded instead of blocking when its keys are used up.
    virtual key::Code read_key(int timeout_ms) = 0;

    // Milliseconds on this terminal's clock, for timing the idle procedure:
    // the real terminal runs on the monotonic clock; the headless one only
    // advances through its script's pauses, so tests stay deterministic.
    virtual int64_t now_ms() { return monotonic_ms(); }

    // Sound the bell (the tone service's beep).
    virtual void bell() = 0;

    // Hand the terminal back to the user in its normal (cooked) state, for a
    // shell or another program, with the screen cleared and the cursor on
    // its last row; resume() takes it again and forces a full redraw on the
    // next present().
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

}  // namespace kova::platform
