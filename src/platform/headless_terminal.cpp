/*
 * Plays a script of keys and pauses back as keyboard input and keeps a copy of the last screen
 * presented. The builders append to script_ and return the object for chaining, while read_key
 * consumes from the front. Pauses are only counted in waited_ms_, never slept. Rows and columns
 * count from 1.
 */
#include "platform/headless_terminal.h"

namespace kova::platform {

HeadlessTerminal& HeadlessTerminal::key(key::Code k) {
    script_.push_back({k, 0});
    return *this;
}

HeadlessTerminal& HeadlessTerminal::keys(std::initializer_list<key::Code> ks) {
    for (auto k : ks) key(k);
    return *this;
}

HeadlessTerminal& HeadlessTerminal::type(std::string_view text) {
    for (unsigned char c : text) key(c);
    return *this;
}

HeadlessTerminal& HeadlessTerminal::pause_ms(int ms) {
    // A pause of 0 marks an item as a key, so empty pauses must not enter the script.
    if (ms > 0) script_.push_back({0, ms});
    return *this;
}

void HeadlessTerminal::present(const CellGrid& grid, const CursorState& cursor) {
    grid_ = grid;
    cursor_ = cursor;
    ++presents_;
}

void HeadlessTerminal::scrolled(int top, int bottom, int n) {
    scrolls_.push_back({top, bottom, n});
}

key::Code HeadlessTerminal::read_key(int timeout_ms) {
    // When paced, a poll gets no key even if one is next; only reads that wait consume the script.
    if (paced_ && timeout_ms == 0) return 0;
    while (!script_.empty()) {
        Item& it = script_.front();
        if (it.pause <= 0) {
            key::Code k = it.key;
            script_.pop_front();
            return k;
        }
        if (timeout_ms == 0) return 0;
        // With a pause of 500 and reads of 200, the first two return 0, leaving 300 and then 100;
        // the third uses up that 100 and goes on to the next item.
        if (timeout_ms > 0 && it.pause > timeout_ms) {
            it.pause -= timeout_ms;
            waited_ms_ += timeout_ms;
            return 0;
        }
        // The pause ends within the wait: what follows it arrives in time.
        waited_ms_ += it.pause;
        if (timeout_ms > 0) {
            timeout_ms -= it.pause;
            // A pause exactly as long as the wait uses it up, so the key behind it is left for the
            // next read.
            if (timeout_ms == 0) {
                script_.pop_front();
                return 0;
            }
        }
        script_.pop_front();
    }
    // On an empty script a poll finds no key, but a read that would wait throws.
    if (timeout_ms == 0) return 0;
    throw ScriptEnded();
}

std::string HeadlessTerminal::row(int r) const {
    return text(r, 1, COLS);
}

std::string HeadlessTerminal::text(int r, int c, int n) const {
    std::string s;
    if (r < 1 || r > ROWS) return s;
    // Columns off the screen are skipped, not padded: c = -1 with n = 4 gives columns 1 and 2.
    for (int i = 0; i < n && c + i <= COLS; ++i)
        if (c + i >= 1) s.push_back(static_cast<char>(grid_[(r - 1) * COLS + (c + i - 1)].ch));
    return s;
}

uint8_t HeadlessTerminal::attr(int r, int c) const {
    if (r < 1 || r > ROWS || c < 1 || c > COLS) return 0;
    return grid_[(r - 1) * COLS + (c - 1)].attr;
}

uint8_t HeadlessTerminal::ch(int r, int c) const {
    if (r < 1 || r > ROWS || c < 1 || c > COLS) return 0;
    return grid_[(r - 1) * COLS + (c - 1)].ch;
}

std::string HeadlessTerminal::dump() const {
    std::string s;
    for (int r = 1; r <= ROWS; ++r) {
        s += row(r);
        s += '\n';
    }
    return s;
}

}  // namespace kova::platform
