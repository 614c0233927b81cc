// Start-up and sign-on, the backdrop, and running the site's scripts.
#include <optional>
#include <string>

#include "forms/settings.h"
#include "library/alerts.h"
#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "platform/dos.h"
#include "platform/share.h"
#include "problems/problems.h"
#include "records/store.h"
#include "screen/handler.h"
#include "shell/frames.h"
#include "shell/procedures.h"
#include "shell/shell.h"

namespace kova {

using namespace kova::screen;

namespace {

// The system's name in spaced capitals takes two lines on the sign-on window
// (rows 2 and 4) and inside the backdrop's frame (rows 9 and 11): the name
// itself, then what it is, so that both lines read as one title.
constexpr std::string_view NAME_SPACED = "K   O   V   A";
constexpr std::string_view HELP_DESK_SPACED = "H E L P   D E S K";

// Blanks the whole screen in light grey on black and resets the colour.
void blank_screen() {
    Handler& h = handler();
    h.set_colour(LIGHTGREY, BLACK);
    h.blank_area(1, 1, ROWS, COLS);
    h.reset_colour();
}

ScreenDef build_signon() {
    ScreenDef d;
    d.colour = attr(LIGHTGREY, BLACK);
    d.rows = 23;
    d.cols = 70;
    d.row = 1;
    d.col = 8;
    d.elements.push_back(frame(1, 1, d.rows, d.cols, SINGLE_DOUBLE_FRAME));
    auto centred = [&](int row, std::string_view s, Attr a = 0) {
        d.elements.push_back(text(row, shell::centred_col(d.cols, static_cast<int>(s.size())), s, a));
    };
    centred(2, NAME_SPACED, attr(WHITE, BLACK));
    centred(4, HELP_DESK_SPACED, attr(WHITE, BLACK));
    centred(5, shell::run_of(0xDF, 31), attr(LIGHTCYAN, BLACK));
    centred(7, "Network Problem Tracking");
    centred(16, "Problems  \xFA  Clients  \xFA  Trouble Codes  \xFA  LAN Names  \xFA  Reports",
            attr(DARKGREY, BLACK));
    centred(18, "F1 Help   F5 Shell   F6 Calculator   F8 Calendar", attr(CYAN, BLACK));
    centred(19, "F10 Accept   F2 Cancel   Esc Back", attr(CYAN, BLACK));
    centred(21, "The KOVA Project", attr(DARKGREY, BLACK));
    return d;
}

// The decorative pattern behind the menus: the name repeated in dark grey,
// shifted on every row.
std::string pattern_row(int row) {
    static const std::string unit = "KOVA \xFA ";
    std::string line;
    while (line.size() < COLS + unit.size()) line += unit;
    const std::size_t shift = static_cast<std::size_t>(row * 3) % unit.size();
    return line.substr(shift, COLS);
}

ScreenDef build_backdrop() {
    ScreenDef d;
    d.colour = attr(LIGHTGREY, BLACK);
    d.rows = ROWS;
    d.cols = COLS;
    d.row = 1;
    d.col = 1;
    for (int r = 1; r <= ROWS; ++r) d.elements.push_back(text(r, 1, pattern_row(r), attr(DARKGREY, BLACK)));
    // The frame of full blocks, rows 7 to 13, columns 35 to 72, blank inside.
    const int top = 7, bottom = 13, left = 35, right = 72;
    const int inner = right - left - 1;
    d.elements.push_back(frame(top, left, bottom - top + 1, right - left + 1, BLOCK_FRAME, attr(LIGHTGREY, BLACK)));
    for (int r = top + 1; r < bottom; ++r)
        d.elements.push_back(text(r, left + 1, std::string(static_cast<std::size_t>(inner), ' '), attr(LIGHTGREY, BLACK)));
    auto inside = [&](int row, std::string_view s, Attr a) {
        d.elements.push_back(text(row, left + 1 + (inner - static_cast<int>(s.size())) / 2, s, a));
    };
    inside(9, NAME_SPACED, attr(WHITE, BLACK));
    inside(11, HELP_DESK_SPACED, attr(YELLOW, BLACK));
    return d;
}

// A full screen that saves what it covers and draws nothing.
const ScreenDef& command_screen() {
    static const ScreenDef d{.save_screen = true, .in_window = true, .colour_beneath = true,
                             .rows = ROWS, .cols = COLS, .row = 1, .col = 1};
    return d;
}

struct Reopened {
    const FileDecl* decl;
    BYTE* open_flag;
    std::string_view name;
};

void reopen_files() {
    // Short locks held by other stations are ridden out.
    WaitAtLeast wait(REOPEN_WAIT_SECONDS);
    std::string_view verb;
    if (sSingleMulti == "S") {
        verb = "Opening ";
    } else if (sSingleMulti == "M") {
        verb = "Sharing ";
    } else {
        PAUSEMSG_("Invalid sSingleMulti Value: " + std::string(sSingleMulti.view()), std::nullopt, 1,
                  ALERT_FG, ALERT_BG);
        GODOS(1);
    }
    const Reopened files[] = {
        {&decl::TRC, &FILEOPEN_TRC, "TRCODE"},  {&decl::TRA, &FILEOPEN_TRA, "TRACK"},
        {&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}, {&decl::PC_, &FILEOPEN_PC_, "PRNCTL_"},
        {&decl::REP, &FILEOPEN_REP, "REPORTS"}, {&decl::SER, &FILEOPEN_SER, "SERVER"},
    };
    MessageLineOpen line;
    Handler& h = handler();
    for (const Reopened& f : files) {
        SETMESSAGE_(std::string(verb) + "File: " + std::string(f.name));
        // The screen reaches the terminal only before a key is waited for:
        // the name is sent now, so that it stands on the line while its file
        // is reopened (which may wait out another station's lock).
        h.present();
        BYTE dummy = 0;
        OPEN_(file(*f.decl), *f.open_flag, dummy, *f.decl, f.name, true, true);
    }
}

}  // namespace

const ScreenDef& signon_screen() {
    static const ScreenDef d = build_signon();
    return d;
}

const ScreenDef& backdrop_screen() {
    static const ScreenDef d = build_backdrop();
    return d;
}

void KOVA() {
    Handler& h = handler();
    blank_screen();
    h.set_help_file(platform::local_or_shipped("PROB.HLP"));
    // The tag file keeps the sharing mode found before start-up, and a tag
    // list left from before is offered for clearing ("Clear previous tags?").
    shell::run_if_present("TAG_START");
    tagged_reports = RUNRPT1;
    sSingleMulti = "M";
    SHADOWS_ON = 1;
    SHOW_PATH = 0;
    SHOW_MEMORY = 1;
    SHOW_DATE = 0;
    SHOW_TIME = 0;
    START_PAUSE = 1;
    STARTING = 1;
    G_OPENFILES();
    STARTING = 0;
    EXTRAKEYS_(XKEY_ACCEPT, XKEY_CANCEL, XKEY_ESCAPE);
    FORM_TITLE.clear();
    register_idle_();
    ENTERSYS();
}

void G_OPENFILES() {
    Handler& h = handler();
    Window signon;
    if (STARTING) signon = h.open(signon_screen());
    if (!STARTING || OPEN_AT_START) reopen_files();
    if (!STARTING) shell::run_if_present("TAG_CHECK");
    // Said once, at start-up, on the message line in the alert colours: a
    // data directory on a network file system (stations on other hosts
    // would damage it).
    if (STARTING) {
        if (std::string warning = store_warning(); !warning.empty())
            PAUSEMSG_(warning, MSG_JUSTIFY.view(), 1, ALERT_FG, ALERT_BG);
    }
    if (START_PAUSE && STARTING) PAUSEMSG_("Press any key to continue...", MSG_JUSTIFY.view(), 0);
}

void ENTERSYS() {
    Handler& h = handler();
    Window back = h.open(backdrop_screen());
    h.set_cursor_shape(CursorShape::hidden);
    M_();
}

void G_RUNPROC(std::string_view command) {
    Handler& h = handler();
    const std::string name(command);
    const std::string dir = data_directory();
    const std::string script = dir.empty() ? "./" + name : dir + "/" + name;
    int missing = 0;
    platform::RunResult r;
    {
        Window w = h.open(command_screen());
        h.set_cursor(25, 1);
        missing = platform::check_readable_file(script);
        if (missing == 0) {
            // The name goes to the shell as a file to read, never as a command
            // line: nothing in it is interpreted.
            r = run_program_interactive({"/bin/sh", script});
        }
        blank_screen();
        G_OPENFILES();
    }
    if (missing == platform::doserr::ACCESS_DENIED) {
        PAUSEMSG_(name + " cannot be read: nothing was run");
    } else if (missing != 0) {
        PAUSEMSG_(name + " not found in the data directory: nothing was run");
    } else if (!r.started) {
        PAUSEMSG_("Cannot start /bin/sh to run " + name);
    }
}

}  // namespace kova
