// The bar of a table (a point field over a repeat group). Pure: it holds the
// bar's row among the rows that hold data; key() takes one key and says what
// the stop does next. Drawing the bar and giving its row to the index
// variable are the field cycle's; the scrolling table uses the same machine
// when it takes Up and Down itself, and scrolls where the bar completes.
//
// Rows run down first, then across: with several columns row r + down is the
// row beside r.
//
//   Down, Tab       one row down; at the last row: complete
//   Up              one row up; at the first row: complete
//   Shift-Tab       one row up; at the first row: back
//   Esc             back, from any row (Esc always backs out of a table)
//   Home, End       the first, the last row
//   Left, Right     one column, in a table of several columns (refused when
//                   no row lies there)
//   Enter, Backspace, PgUp, PgDn, Ins, Del, Ctrl-PgUp, Ctrl-PgDn, printable
//                   complete: the key is the table's
//   any other key   refused
#pragma once
#include "platform/keys.h"
#include "screen/step.h"

namespace kova::screen {

class TableBar {
public:
    // row: where the bar is; last: the rows that hold data (at least 1 is
    // used); down, across: the repeat group's rows down and columns across.
    // A row outside 1..last is taken as it is: the moves bring it back.
    TableBar(int row, int last, int down = 1, int across = 1);

    Step key(key::Code k);

    int row() const { return row_; }

private:
    int row_, last_, down_, across_;
};

}  // namespace kova::screen
