// A terminal without a terminal, for tests and benchmarks: keys come from a
// script, the presented grid is kept for reading back (rows as CP437 bytes,
// attributes). When the script is used up, a read that would wait throws
// ScriptEnded instead of blocking; a read with timeout 0 returns 0.
// Pauses in the script stand for time passing without a key (the idle hook
// runs in them); no real time passes.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit.h"
#include "platform/terminal.h"

namespace kova::platform {

class HeadlessTerminal : public Terminal {
public:
    HeadlessTerminal() = default;

    // ---- The script --------------------------------------------------------
    HeadlessTerminal& key(key::Code k);
    HeadlessTerminal& keys(std::initializer_list<key::Code> ks);
    HeadlessTerminal& type(std::string_view text);     // each byte a printable key
    HeadlessTerminal& pause_ms(int ms);                // time passes without a key
    std::size_t pending() const { return script_.size(); }
    // Typing at human speed: a look without waiting (timeout 0) never sees
    // the next key, so every key is waited for. Off by default: scripted
    // keys count as typed ahead.
    void one_key_per_wait(bool on) { paced_ = on; }
    void clear_script() { script_.clear(); }

    // ---- What was presented -------------------------------------------------
    const CellGrid& grid() const { return grid_; }
    const CursorState& cursor() const { return cursor_; }
    std::string row(int r) const;                      // 80 CP437 bytes of screen row r (from 1)
    std::string text(int r, int c, int n) const;       // n bytes from (r, c)
    uint8_t attr(int r, int c) const;
    uint8_t ch(int r, int c) const;
    std::string dump() const;                          // all 25 rows, newline-separated
    int presents() const { return presents_; }
    int bells() const { return bells_; }
    long waited_ms() const { return waited_ms_; }      // script pause time consumed
    struct Scroll { int top, bottom, n; };
    const std::vector<Scroll>& scrolls() const { return scrolls_; }
    bool suspended() const { return suspended_; }

    // ---- Terminal -----------------------------------------------------------
    void present(const CellGrid& grid, const CursorState& cursor) override;
    void scrolled(int top, int bottom, int n) override;
    key::Code read_key(int timeout_ms) override;
    int64_t now_ms() override { return waited_ms_; }
    void bell() override { ++bells_; }
    void suspend() override { suspended_ = true; }
    void resume() override { suspended_ = false; }

private:
    struct Item { key::Code key; int pause; };   // pause > 0: time without a key
    std::deque<Item> script_;
    CellGrid grid_{};
    CursorState cursor_{};
    int presents_ = 0;
    int bells_ = 0;
    long waited_ms_ = 0;
    std::vector<Scroll> scrolls_;
    bool suspended_ = false;
    bool paced_ = false;
};

}  // namespace kova::platform
