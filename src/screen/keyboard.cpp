/*
 * Delivers keys from the type-ahead queue first, then from the terminal through the key mapping.
 * read_key() builds on take_key(), adding the help hook and the last key. While the queue is
 * empty, take_key() loops: present the cells, let run_due() run one due job, then wait no longer
 * than the next job allows. The idle procedure and the watches share one running flag, so neither
 * starts inside the other.
 */
#include "screen/keyboard.h"

#include <algorithm>

namespace kova::screen {

Keyboard::Keyboard(platform::Terminal& term, CellBuffer& screen) : term_(term), screen_(screen) {}

// Applied once, not chained: with A to B and B to C, reading A delivers B.
Code Keyboard::mapped(Code k) const {
    for (const auto& [from, to] : mapping_)
        if (from == k) return to;
    return k;
}

void Keyboard::map_key(Code from, Code to) {
    std::erase_if(mapping_, [&](const auto& p) { return p.first == from; });
    if (from != to) mapping_.emplace_back(from, to);
}

void Keyboard::alert_clear() { alerts_.clear(); }
bool Keyboard::alert_add(Code lo, Code hi) {
    if (static_cast<int>(alerts_.size()) >= MAX_ALERT_RANGES) return false;
    // is_alert() needs lo <= hi, so reversed bounds are swapped.
    if (hi < lo) std::swap(lo, hi);
    alerts_.push_back({lo, hi});
    return true;
}
bool Keyboard::is_alert(Code k) const {
    for (const auto& r : alerts_)
        if (k >= r.lo && k <= r.hi) return true;
    return false;
}

// Keys go in unmapped. With 13 queued and 5 offered, 2 are taken.
int Keyboard::put_keys(std::span<const Code> keys) {
    int taken = 0;
    for (Code k : keys) {
        if (static_cast<int>(queue_.size()) >= TYPEAHEAD_LIMIT) break;
        queue_.push_back(k);
        ++taken;
    }
    return taken;
}
void Keyboard::clear_typeahead() { queue_.clear(); }
int Keyboard::typeahead() const { return static_cast<int>(queue_.size()); }

void Keyboard::set_idle(std::function<void()> fn, int interval_ms) {
    idle_ = std::move(fn);
    idle_ms_ = interval_ms > 0 ? interval_ms : 1000;
    // Zero lets run_due() count the first interval from the next wait.
    idle_due_ = 0;
}
void Keyboard::clear_idle() {
    idle_ = nullptr;
    idle_ms_ = 0;
    idle_due_ = 0;
}

int Keyboard::add_watch(std::function<void()> fn, int interval_ms) {
    const int id = next_watch_++;
    watches_.push_back({id, std::move(fn), interval_ms > 0 ? interval_ms : 1000, 0});
    return id;
}
void Keyboard::remove_watch(int id) {
    std::erase_if(watches_, [id](const Watch& w) { return w.id == id; });
}

// Runs at most one job per call, so the caller can present its output and read the clock afresh.
bool Keyboard::run_due(int64_t now, int& wait) {
    wait = -1;
    if (in_idle_) return false;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    };
    auto until = [&](int64_t due) {
        const int left = static_cast<int>(std::max<int64_t>(due - now, 0));
        if (wait < 0 || left < wait) wait = left;
    };
    if (idle_) {
        if (idle_due_ == 0) idle_due_ = now + idle_ms_;
        if (now >= idle_due_) {
            {
                Running r(in_idle_);
                idle_();
            }
            // Counted from the end of the run, so a slow procedure does not fall due again at
            // once.
            idle_due_ = term_.now_ms() + idle_ms_;
            return true;
        }
        until(idle_due_);
    }
    for (std::size_t i = 0; i < watches_.size(); ++i) {
        Watch& w = watches_[i];
        if (w.due == 0) w.due = now + w.ms;
        if (now < w.due) {
            until(w.due);
            continue;
        }
        // fn may add or remove watches and so invalidate w; the entry is looked up again by
        // number.
        const int id = w.id;
        {
            Running r(in_idle_);
            std::function<void()> fn = w.fn;   // the watch may remove itself
            fn();
        }
        for (Watch& x : watches_)
            if (x.id == id) x.due = term_.now_ms() + x.ms;
        return true;
    }
    return false;
}

Code Keyboard::peek_key() {
    if (!queue_.empty()) return queue_.front();
    Code k = term_.read_key(0);
    if (k == 0) return 0;
    k = mapped(k);
    // Queued already mapped, so take_key() does not map it twice.
    queue_.push_back(k);
    return k;
}

Code Keyboard::take_key() {
    if (!queue_.empty()) {
        Code k = queue_.front();
        queue_.erase(queue_.begin());
        return k;
    }
    // Every key from the terminal is preceded by a present (the renderer sends
    // only what changed), so what the user sees is never behind the input.
    // The idle procedure runs every interval by the terminal's clock, also
    // while keys keep coming (the status clock ticks while someone types).
    for (;;) {
        screen_.present();
        int timeout = -1;
        if (run_due(term_.now_ms(), timeout)) continue;
        Code k = term_.read_key(timeout);
        if (k != 0) return mapped(k);
    }
}

Code Keyboard::read_key() {
    for (;;) {
        Code k = take_key();
        // A key the hook takes leaves last_key_ unchanged.
        if ((k == key::F1 || k == key::SHIFT_F1) && help_ && help_(k)) continue;
        last_key_ = k;
        return k;
    }
}

}  // namespace kova::screen
