// The keyboard: every key the program reads. Keys from the terminal pass the
// key mapping and enter the type-ahead queue; keys are taken from the queue
// first. Before every wait for a key the cell buffer is presented, so what
// the user sees is never behind the input, and while waiting the idle
// procedure runs about every interval by the terminal's clock (also while
// keys keep coming).
//
//   key mapping      reading `from` delivers `to`; mapping a key to itself
//                    removes its pair
//   type-ahead       PUTKBD's keys, TYPEAHEAD_LIMIT at most, read before the
//                    terminal's
//   alert set        up to MAX_ALERT_RANGES key ranges; the field cycle ends
//                    input at once on a key inside one
//   last key         the key that ended input (read_key() sets it; CLRKCD
//                    clears it with 0)
//   help keys        F1 and Shift-F1 read by read_key() go to the help hook
//                    when one is set and takes them; the reader never sees
//                    them then
//   watches          work that goes on while the program waits for a key (a
//                    table keeping its marks and counter true while other
//                    stations add and delete): each runs about every its
//                    interval, after the idle procedure when both are due
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "screen/cells.h"

namespace kova::screen {

using key::Code;

constexpr int MAX_ALERT_RANGES = 16;   // the alert set holds up to 16 key ranges
constexpr int TYPEAHEAD_LIMIT = 15;    // keys the type-ahead queue holds

class Keyboard {
public:
    // screen: presented before every wait for a key.
    Keyboard(platform::Terminal& term, CellBuffer& screen);
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    Code peek_key();                         // next waiting key without taking it; 0: none
    Code read_key();                         // waits; F1 / Shift-F1 show help first; sets last_key()
    Code last_key() const { return last_key_; }
    void set_last_key(Code k) { last_key_ = k; }

    // Puts keys into the type-ahead queue (PUTKBD); takes at most what fits
    // in TYPEAHEAD_LIMIT and returns how many it took.
    int put_keys(std::span<const Code> keys);
    int put_key(Code k) { return put_keys(std::span<const Code>(&k, 1)); }
    void clear_typeahead();
    int typeahead() const;

    void alert_clear();
    bool alert_add(Code lo, Code hi);        // false when the set is full
    bool alert_add(Code k) { return alert_add(k, k); }
    bool is_alert(Code k) const;

    void map_key(Code from, Code to);
    Code mapped(Code k) const;

    // The idle procedure, run about every interval_ms while waiting for a key.
    void set_idle(std::function<void()> fn, int interval_ms);
    void clear_idle();

    // A watch: fn runs about every interval_ms while waiting for a key, from
    // add_watch() to remove_watch() of the number it gave (KeyWaitWatch
    // holds one for a scope). It must not wait for keys itself.
    int add_watch(std::function<void()> fn, int interval_ms);
    void remove_watch(int id);

protected:
    // The next key, waiting for it; no help, last_key() untouched (what a
    // window that reads its own keys, the help window, uses).
    Code take_key();
    // The help hook: given F1 or Shift-F1, true when it took the key.
    void set_help_hook(std::function<bool(Code)> hook) { help_ = std::move(hook); }

private:
    platform::Terminal& term_;
    CellBuffer& screen_;
    Code last_key_ = 0;
    std::vector<Code> queue_;                // type-ahead
    struct Range { Code lo, hi; };
    std::vector<Range> alerts_;
    std::vector<std::pair<Code, Code>> mapping_;
    // Runs what is due at now (the idle procedure, then the watches); true
    // when something ran. Else the milliseconds until the next is due, -1
    // for none, in wait.
    bool run_due(int64_t now, int& wait);

    std::function<void()> idle_;
    int idle_ms_ = 0;
    int64_t idle_due_ = 0;   // terminal clock (ms) when the idle procedure is next due; 0: not set
    struct Watch {
        int id;
        std::function<void()> fn;
        int ms;
        int64_t due;             // 0: not set
    };
    std::vector<Watch> watches_;
    int next_watch_ = 1;
    bool in_idle_ = false;   // the idle procedure or a watch is running
    std::function<bool(Code)> help_;
};

// A watch for the lifetime of the object.
class KeyWaitWatch {
public:
    KeyWaitWatch(Keyboard& k, std::function<void()> fn, int interval_ms)
        : k_(k), id_(k.add_watch(std::move(fn), interval_ms)) {}
    ~KeyWaitWatch() { k_.remove_watch(id_); }
    KeyWaitWatch(const KeyWaitWatch&) = delete;
    KeyWaitWatch& operator=(const KeyWaitWatch&) = delete;

private:
    Keyboard& k_;
    int id_;
};

}  // namespace kova::screen
