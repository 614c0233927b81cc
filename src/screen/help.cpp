// Help texts from the help file (format: docs/HELP-FORMAT.md) and the help
// window: framed, scrollable, closed with Esc.
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/files.h"
#include "screen/handler_impl.h"

namespace kova::screen {

namespace {

// Wrap width for the topic's lines. The window is four columns wider (72), for the frame and one
// blank on either side of the text.
constexpr int HELP_TEXT_WIDTH = 68;   // columns of text inside the frame
constexpr int HELP_MAX_ROWS = 18;     // text rows shown at once
// A help file is read whole at each F1; one larger than this is refused
// (the shipped one is some 12 KB).
constexpr std::size_t HELP_MAX_BYTES = std::size_t{8} << 20;
constexpr Attr HELP_COLOUR = attr(BLACK, CYAN);
constexpr Attr HELP_FRAME = attr(WHITE, CYAN);
constexpr Attr HELP_TITLE = attr(YELLOW, BLUE);
constexpr Attr HELP_KEYS = attr(WHITE, BLUE);
constexpr Attr NOTICE_COLOUR = attr(WHITE, RED);

// Brings a topic name to one form, so that names compare without regard to case or surrounding
// blanks. The cast to unsigned char is needed because toupper is undefined for negative char
// values.
std::string upper_trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Breaks a line at blanks so that no piece is wider than width. Each blank
// is looked at a bounded number of times: a line of megabytes costs time in
// proportion to its length.
void wrap(std::string_view s, int width, std::vector<std::string>& out) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::size_t at = 0;
    while (s.size() - at > w) {
        // The search starts one character past the piece, so a word that ends exactly at the width
        // stays whole: with width 5, "abcde fg" gives "abcde" and "fg". The loop condition keeps
        // s[at + cut] inside the text.
        std::size_t cut = w;
        while (cut > 0 && s[at + cut] != ' ') --cut;
        // No blank to break at: the word is cut hard at the full width, which also guarantees that
        // the loop advances.
        if (cut == 0) cut = w;
        out.emplace_back(s.substr(at, cut));
        at += cut;
        while (at < s.size() && s[at] == ' ') ++at;
    }
    // Runs for an empty line too, so blank lines between paragraphs survive as empty rows.
    out.emplace_back(s.substr(at));
}

}  // namespace

// Scans the file line by line: a line starting with "@@" opens a topic and lists its names, and
// the lines after it are collected until the next such line. The title and lines in out are set
// only when the topic is found, problem only for unreadable.
HelpLookup find_help(const std::string& file, std::string_view name, HelpTopic& out) {
    std::string text;
    if (int e = platform::read_regular_file(file, HELP_MAX_BYTES, text); e != 0) {
        if (e == ENOENT || e == ENOTDIR) return HelpLookup::no_file;
        out.problem = e == EFBIG ? "larger than " + std::to_string(HELP_MAX_BYTES >> 20) + " MB"
                                 : platform::file_error_text(e);
        return HelpLookup::unreadable;
    }
    const std::string want = upper_trim(name);
    bool inside = false, found = false;
    std::vector<std::string> raw;
    std::string_view rest_of_file = text;
    while (!rest_of_file.empty()) {
        std::size_t nl = rest_of_file.find('\n');
        std::string_view line = rest_of_file.substr(0, nl);
        // A last line without a newline uses up the rest of the text; otherwise the newline is
        // dropped as well, so every pass shortens the view and the loop ends.
        rest_of_file.remove_prefix(nl == std::string_view::npos ? rest_of_file.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 2) == "@@") {
            // The first matching topic wins, and the next header ends it.
            if (found) break;
            std::string_view rest = line.substr(2);
            std::size_t b = rest.find_first_not_of(' ');
            rest = b == std::string_view::npos ? std::string_view() : rest.substr(b);
            // The first blank ends the names, so the comma list cannot hold blanks: "@@ A,B Some
            // title" gives the names "A,B" and the title "Some title".
            std::size_t sp = rest.find(' ');
            std::string_view names = rest.substr(0, sp);
            std::string_view title = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
            inside = false;
            std::size_t p = 0;
            // With "A,B", p goes 0, 2, 4 and stops beyond size 3. An empty list still makes one
            // pass with an empty name, which the want.empty() test keeps from matching an empty
            // request.
            while (p <= names.size()) {
                std::size_t q = names.find(',', p);
                if (q == std::string_view::npos) q = names.size();
                if (!want.empty() && upper_trim(names.substr(p, q - p)) == want) inside = true;
                p = q + 1;
            }
            if (inside) {
                found = true;
                std::size_t tb = title.find_first_not_of(' ');
                out.title = tb == std::string_view::npos ? std::string() : std::string(title.substr(tb));
            }
            continue;
        }
        if (!inside) continue;
        if (!line.empty() && line[0] == ';') continue;   // comment
        // Each tab becomes a single blank, because wrap() breaks only at blanks and counts every
        // character as one column.
        std::string& l = raw.emplace_back(line);
        std::replace(l.begin(), l.end(), '\t', ' ');
    }
    // A topic that has a header but no text still counts as found; it leaves out.lines empty,
    // which show_help() must cope with.
    if (!found) return HelpLookup::no_topic;
    while (!raw.empty() && raw.back().find_first_not_of(' ') == std::string::npos) raw.pop_back();
    out.lines.clear();
    for (const auto& l : raw) wrap(l, HELP_TEXT_WIDTH, out.lines);
    return HelpLookup::found;
}

// Shows either a one-line notice or the scrollable window, and returns when the user dismisses it.
// in_help_ stops a second help from opening over the first, and the help hook declines its keys
// while it is set.
void Handler::show_help(std::string_view name) {
    if (in_help_) return;
    in_help_ = true;
    // Undoes the state on every way out, exceptions included. Declared before the window and the
    // saved row, it is destroyed after them, so the cursor is restored last.
    struct Reset {
        Handler* h;
        CursorState saved;
        ~Reset() {
            h->in_help_ = false;
            h->restore_cursor(saved);
        }
    } reset{this, cursor()};

    HelpTopic topic;
    HelpLookup r = name.empty() ? HelpLookup::no_topic : find_help(help_file_, name, topic);
    if (r != HelpLookup::found) {
        // One line on the bottom row, until a key is pressed.
        std::string msg;
        if (r == HelpLookup::no_file) {
            msg.append("Help file ").append(help_file_).append(" was not found.");
        } else if (r == HelpLookup::unreadable) {
            msg.append("Help file ").append(help_file_).append(" cannot be read: ").append(topic.problem).append(".");
        } else if (name.empty()) {
            msg.append("No help is available here.");
        } else {
            msg.append("No help text \"").append(name).append("\" in ").append(help_file_).append(".");
        }
        msg.append("  Press any key.");
        // Keeps the message within the row; the centring below would otherwise get a negative
        // offset.
        if (static_cast<int>(msg.size()) > COLS) msg.resize(COLS);
        SavedText row = save_text(ROWS, 1, 1, COLS);
        std::string line(static_cast<std::size_t>(COLS), ' ');
        line.replace(static_cast<std::size_t>((COLS - static_cast<int>(msg.size())) / 2), msg.size(), msg);
        write(ROWS, 1, line, NOTICE_COLOUR);
        set_cursor_shape(CursorShape::hidden);
        // Puts the covered row back on return. It refers to row, so it must be declared after it.
        struct Back {
            Handler* h;
            SavedText& t;
            ~Back() { h->restore_text(t); }
        } back{this, row};
        take_key();
        return;
    }

    const int total = static_cast<int>(topic.lines.size());
    // An empty topic still gets one text row: 0 lines show 1, 10 show 10, 30 show 18.
    const int shown = std::clamp(total, 1, HELP_MAX_ROWS);
    const int rows = shown + 2, cols = HELP_TEXT_WIDTH + 4;
    ScreenDef def;
    def.colour = HELP_COLOUR;
    def.rows = rows;
    def.cols = cols;
    Window w = open(def);
    // The definition gives only a size, so the position is asked for once the window is open.
    const Rect win = window_rect();
    // Frame: double line, title in the top line, keys in the bottom line.
    std::string topline(static_cast<std::size_t>(cols), static_cast<char>(205));
    topline.front() = static_cast<char>(201);
    topline.back() = static_cast<char>(187);
    std::string bottom(static_cast<std::size_t>(cols), static_cast<char>(205));
    bottom.front() = static_cast<char>(200);
    bottom.back() = static_cast<char>(188);
    write(win.row, win.col, topline, HELP_FRAME);
    write(win.row + rows - 1, win.col, bottom, HELP_FRAME);
    for (int y = 1; y < rows - 1; ++y) {
        write(win.row + y, win.col, std::string(1, static_cast<char>(186)), HELP_FRAME);
        write(win.row + y, win.col + cols - 1, std::string(1, static_cast<char>(186)), HELP_FRAME);
    }
    std::string title(1, ' ');
    title.append(topic.title.empty() ? std::string(name) : topic.title).append(1, ' ');
    // Leaves at least two frame characters on each side: a title of 68 in 72 columns starts at
    // offset 2.
    if (static_cast<int>(title.size()) > cols - 4) title.resize(static_cast<std::size_t>(cols - 4));
    write(win.row, win.col + (cols - static_cast<int>(title.size())) / 2, title, HELP_TITLE);
    const std::string keys = total > shown ? std::string(" \x18\x19 PgUp PgDn Scroll   Esc Close ") : std::string(" Esc Close ");
    write(win.row + rows - 1, win.col + (cols - static_cast<int>(keys.size())) / 2, keys, HELP_KEYS);
    set_cursor_shape(CursorShape::hidden);

    int first = 0;
    const int max_first = std::max(total - shown, 0);
    for (;;) {
        for (int y = 0; y < shown; ++y) {
            // Only the empty topic runs past the end here, since first never exceeds max_first.
            std::string l = first + y < total ? topic.lines[static_cast<std::size_t>(first + y)] : std::string();
            // Padding to the full width overwrites what a longer line left there before scrolling.
            l.resize(static_cast<std::size_t>(HELP_TEXT_WIDTH), ' ');
            write(win.row + 1 + y, win.col + 2, l, HELP_COLOUR);
        }
        // Scroll marks on the right frame while more text lies above or below.
        write(win.row + 1, win.col + cols - 1, std::string(1, static_cast<char>(first > 0 ? 30 : 186)), HELP_FRAME);
        write(win.row + shown, win.col + cols - 1,
              std::string(1, static_cast<char>(first < max_first ? 31 : 186)), HELP_FRAME);
        // take_key() rather than read_key(), so F1 does not reach the help hook and last_key()
        // keeps its value for the screen beneath.
        Code k = take_key();
        switch (k) {
            case key::ESC:
            case key::CTRL_ESC:
            case key::ENTER: return;
            case key::UP: first = std::max(first - 1, 0); break;
            case key::DOWN: first = std::min(first + 1, max_first); break;
            case key::PGUP: first = std::max(first - shown, 0); break;
            case key::PGDN: first = std::min(first + shown, max_first); break;
            case key::HOME:
            case key::CTRL_PGUP: first = 0; break;
            case key::END:
            case key::CTRL_PGDN: first = max_first; break;
            default: break;
        }
    }
}

}  // namespace kova::screen
