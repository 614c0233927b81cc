// The renderer: turns the 80x25 cell grid into the bytes that bring a
// terminal up to date. Pure (grid in, bytes out), so it is tested without a
// terminal. It remembers what the terminal shows, sends only the cells that
// changed, keeps the colour state to avoid repeating it, moves the cursor by
// the shortest sequence it knows and uses the terminal's own scrolling where
// the screen handler reported a full-width scroll.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace kova::platform {

enum class ColorMode {
    sixteen,   // SGR 30-37/90-97 foreground, 40-47 background, 5 blink
    eight,     // bright foregrounds shown as bold plus the normal colour
    mono,      // NO_COLOR: no colours; light-on-dark stays plain, cells whose
               // background is lighter than their foreground show reversed;
               // bright foregrounds bold, blink kept
};

struct RendererOptions {
    ColorMode colors = ColorMode::sixteen;
    // The terminal scrolls a region by a count (CSI n S / CSI n T); without
    // it the renderer repeats IND / RI.
    bool scroll_by_count = true;
    // Cursor controls: hide, show as underline, show as block (visibility and
    // shape together).
    std::string cursor_hidden = "\x1b[?25l";
    std::string cursor_underline = "\x1b[?25h\x1b[4 q";
    std::string cursor_block = "\x1b[?25h\x1b[2 q";
};

// The pen one attribute byte is drawn with in a colour mode.
struct Pen {
    int8_t fg = -1;   // SGR foreground parameter, -1 the terminal's default
    int8_t bg = -1;   // SGR background parameter, -1 the terminal's default
    bool bold = false, blink = false, reverse = false;
    bool operator==(const Pen&) const = default;
};
Pen pen_for(uint8_t attr, ColorMode mode);

// Appends to out the SGR sequence that changes the terminal from pen from to
// pen to (nothing when they are equal).
void append_sgr(const Pen& from, const Pen& to, std::string& out);

class Renderer {
public:
    explicit Renderer(RendererOptions options = {});

    // Appends to out the bytes that make the terminal show grid and cursor.
    void render(const CellGrid& grid, const CursorState& cursor, std::string& out);
    std::string render(const CellGrid& grid, const CursorState& cursor) {
        std::string out;
        render(grid, cursor, out);
        return out;
    }

    // Rows top..bottom (1-based, inclusive) of the grid were scrolled by n
    // lines over the full width (n > 0: content moved up). Used by the next
    // render().
    void scrolled(int top, int bottom, int n);

    // The terminal's contents are unknown (start, resume, resize): the next
    // render() clears it and draws every cell.
    void invalidate();

    const RendererOptions& options() const { return options_; }

private:
    static constexpr uint32_t kUnknown = 0x10000;   // no cell value is this
    struct Scroll {
        int top, bottom, n;
    };

    void move_to(int row, int col, const CellGrid& grid, std::string& out);
    void apply_scroll(const Scroll& s, std::string& out);
    void set_pen(const Pen& p, std::string& out);

    RendererOptions options_;
    std::array<uint32_t, ROWS * COLS> shown_{};   // ch | attr << 8, or kUnknown
    bool cleared_ = false;        // false: clear the terminal first
    Pen pen_{};                   // the terminal's current SGR state
    int row_ = 0, col_ = 0;       // terminal cursor; 0 unknown; col 81 = past the edge
    int shape_ = -1;              // last cursor shape sent, -1 none yet
    std::vector<Scroll> scrolls_;
};

}  // namespace kova::platform
