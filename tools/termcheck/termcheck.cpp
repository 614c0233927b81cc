// kova-termcheck: draws a known screen on the real terminal and echoes the
// decoded key codes, for the end-to-end terminal test (and for a person
// checking a terminal by hand).
//
// Screen: row 1 a title in yellow on blue, rows 3-10 the 256 characters of
// code page 437 (32 a row), rows 12-19 a colour chart, row 21 the count of
// keys and the last key code, row 22 the last keys, row 23 the process id.
// Keys: Ctrl-X ends; Ctrl-D scrolls rows 3-19 up by one (through the
// terminal's scrolling); Ctrl-Y hands the terminal to a shell command and
// takes it back; Ctrl-G rings the bell; Ctrl-] aborts (the crash path).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/exit.h"
#include "platform/unix_terminal.h"

using namespace kova::platform;
namespace key = kova::key;

namespace {

CellGrid grid;

void put(int row, int col, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size() && col + int(i) <= COLS; ++i)
        grid[(row - 1) * COLS + col - 1 + int(i)] = Cell{uint8_t(text[i]), attr};
}

void clear_row(int row, uint8_t attr = 0x07) {
    for (int c = 1; c <= COLS; ++c) grid[(row - 1) * COLS + c - 1] = Cell{' ', attr};
}

void draw_initial() {
    for (int r = 1; r <= ROWS; ++r) clear_row(r);
    clear_row(1, 0x1E);
    put(1, 3, "KOVA TERMCHECK", 0x1E);
    for (int code = 0; code < 256; ++code)
        grid[(3 + code / 32 - 1) * COLS + 4 + code % 32] = Cell{uint8_t(code), 0x07};
    // Colour chart: row 12 + bg, sixteen foregrounds, "Xf" per cell pair.
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            char s[4];
            std::snprintf(s, sizeof s, "%X%X", bg, fg);
            put(12 + bg, 5 + fg * 3, s, uint8_t(bg << 4 | fg));
        }
    put(20, 5, "BLINK", 0x8F);
    put(23, 1, "PID " + std::to_string(getpid()), 0x07);
}

void run_shell() {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", "echo SHELL-PROMPT; read line; echo got $line", (char*)nullptr);
        _exit(127);
    }
    int status;
    while (pid > 0 && waitpid(pid, &status, 0) < 0) {
    }
}

}  // namespace

int main() {
    std::unique_ptr<Terminal> term;
    try {
        term = open_unix_terminal();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    try {
        draw_initial();
        CursorState cursor{21, 1, CursorShape::underline};
        int count = 0, scrolls = 0;
        std::string history;
        for (;;) {
            term->present(grid, cursor);
            key::Code k = term->read_key(-1);
            if (k == key::ctrl('X')) break;
            if (k == key::ctrl('D')) {
                // Rows 3..19 move up by one; the new row 19 says which scroll.
                std::memmove(&grid[2 * COLS], &grid[3 * COLS], sizeof(Cell) * COLS * 16);
                clear_row(19);
                put(19, 1, "SCROLLED " + std::to_string(++scrolls), 0x30);
                term->scrolled(3, 19, 1);
                continue;
            }
            if (k == key::ctrl('Y')) {
                term->suspend();
                run_shell();
                term->resume();
                continue;
            }
            if (k == key::ctrl('G')) term->bell();
            if (k == key::ctrl(']')) std::abort();
            ++count;
            clear_row(21);
            put(21, 1, "N=" + std::to_string(count) + " LAST=" + std::to_string(k), 0x07);
            history += " " + std::to_string(k);
            if (history.size() > 78) history.erase(0, history.size() - 78);
            clear_row(22);
            put(22, 1, history, 0x07);
            cursor.col = std::min(COLS, int(std::to_string(count).size() + std::to_string(k).size()) + 9);
        }
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return 0;
}
