// The page of a scrolling table: the rows it shows, read from a data file in
// one key order, and the moves between pages.
//
// A row keeps the record number, the whole record image (from which the shown
// values are drawn and the key values taken, so that the page can position
// itself again in the key order after other stations changed the file) and a
// short extra text of the table's own (a tag mark). The rows live in a memory
// table; its errors and every unexpected record-store error go to CHKERR with
// the table's location texts.
//
// The page reads through the file's global record buffer; after a fill the
// buffer is cleared (the table reads the highlighted row into it again).
// Every move reports what changed on the screen, so the table draws only that.
#pragma once
#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/store.h"
#include "screen/memtable.h"

namespace kova::forms {

// CHKERR locations of a table, in the order of its source: reading forward
// and backward and adding a row while filling a page; the same while
// scrolling one row; reading the highlighted record; reading a page row.
struct TableLocations {
    std::string_view fill_next, fill_previous, fill_add_row;
    std::string_view scroll_previous, scroll_next, scroll_add_row;
    std::string_view get_highlighted, get_row;
};

constexpr std::size_t ROW_EXTRA = 8;   // characters of a row's own text

struct PageRow {
    LONG recno = 0;
    std::array<char, ROW_EXTRA> extra{};   // the table's own text (blank-padded)
    std::vector<char> image;                // the record image
    std::vector<char> more;                 // the table's own data kept with the row
    std::string_view extra_text() const { return {extra.data(), extra.size()}; }

    // The record image as its file's record type (TRA_Record ...): a copy,
    // since the bytes hold no object of that type. Record must be the image
    // of the page's file; another size is a fault of the caller
    // (std::logic_error).
    template <class Record>
        requires std::is_trivially_copyable_v<Record>
    Record record() const {
        if (image.size() != sizeof(Record))
            throw std::logic_error("page row: a record image of " + std::to_string(image.size()) +
                                   " bytes read as one of " + std::to_string(sizeof(Record)));
        Record rec;
        std::memcpy(static_cast<void*>(&rec), image.data(), sizeof rec);
        return rec;
    }
};

// What a move changed on the screen.
enum class Drawn {
    nothing,       // the page is as it was
    page,          // display the whole page
    scrolled_up,   // one row came in at the bottom: scroll the area up, draw the last row
    scrolled_down, // one row came in at the top: scroll the area down, draw row 1
};

class Page {
public:
    struct Hooks {
        // Fills the row's extra text from the record just read (the buffer).
        std::function<void(PageRow&)> build_row;
        // While a filter is active: keep the record just read?
        std::function<bool(LONG recno)> filter_keeps;
        // Between records: stop early because the user typed on.
        std::function<bool()> stop_early;
        // After each record read (the "Searching" spinner).
        std::function<void()> record_read;
        // A table limited to a range of the key: put_range puts the range
        // value into its key fields of the buffer before every positioning;
        // in_range tells whether the record just read lies inside it (the
        // first one outside is taken as the end or the start of the file).
        std::function<void()> put_range;
        std::function<bool()> in_range;
        // Is the record just read one of the table's? false: passed over.
        std::function<bool()> keeps;
    };

    Page(DataFile& file, const Key& key, int rows, bool descending,
         const TableLocations& loc, Hooks hooks);

    int rows() const { return rows_; }      // R, the page size
    int count() const;                      // rows filled
    bool empty() const { return count() == 0; }
    // Row i (1..count); ENTRY_NOT_FOUND set and nullptr when there is none.
    const PageRow* row(int i) const;
    // Replaces the extra text of row i (a tag mark that changed).
    void set_extra(int i, std::string_view text);

    // The bar's row (1..R) after the last move.
    int bar() const { return bar_; }
    void set_bar(int r) { bar_ = r; }

    bool filter_active = false;

    // -------- moves (each empties and refills the page table as needed)
    Drawn first_page();                 // bar on row 1
    Drawn last_page();                  // bar stays (Ctrl-PgDn puts it on the last row)
    Drawn next_page();
    Drawn previous_page();
    // One record forward (backward); while more() says another Down (Up) is
    // waiting and has been taken, one more. Returns the rows read in *moved.
    Drawn scroll_forward(const std::function<bool()>& more, int* moved = nullptr);
    Drawn scroll_backward(const std::function<bool()>& more, int* moved = nullptr);
    // Positions on the record whose image (key values) and record number are
    // given: `context` rows above it, the bar on its row. Record number 0:
    // the first record at or after the key values (the last record when none
    // follows).
    Drawn position_on(const void* image, LONG recno, int context);
    // The record in the buffer (its key values and the file's current record
    // number, 0 when none).
    Drawn position_on_buffer(int context);
    // Refills from the first row's place (keeping the bar row, within the rows filled).
    Drawn redisplay_from_first();
    // The first record at or after a locator value: the buffer is set to the
    // key's lowest values (highest in a descending table), put_value puts the
    // locator into the first key field, then the page positions on the record
    // found with CONTEXT rows above it (on the last record when none follows).
    Drawn locate(const std::function<void()>& put_value, int context);

    // -------- corner marks
    // Finds the first and last records of the key order again (while no
    // filter is active).
    void refresh_ends();
    bool more_above() const;   // records exist before row 1
    bool more_below() const;   // records exist after the last row

    // The record that a positioning move put the bar on (0 when none); the
    // display clears it.
    LONG positioned() const { return positioned_; }
    void forget_positioned() { positioned_ = 0; }

    DataFile& file() const { return file_; }
    const Key& key() const { return key_; }

private:
    bool read(bool forward, std::string_view loc);   // one record into the buffer; false at the end
    bool read_kept(bool forward, std::string_view loc);
    PageRow take_row() const;
    void add_row(PageRow r, bool at_top, std::string_view loc);
    void drop_row(bool top);
    void clear_rows();
    void set_at_row(const PageRow& r);
    void set_key_extreme(bool lowest);
    void set_end(bool at_start);
    int fill_forward(int n, std::string_view next_loc, std::string_view add_loc);
    bool after_row(const PageRow& r, bool forward, std::string_view loc);
    bool same_key_values(const char* a, const char* b) const;

    DataFile& file_;
    const Key& key_;
    int rows_;
    bool descending_;
    TableLocations loc_;
    Hooks hooks_;
    std::size_t image_size_;
    screen::MemTable<PageRow> table_;
    int bar_ = 1;
    LONG positioned_ = 0;
    LONG first_recno_ = 0, last_recno_ = 0;
};

}  // namespace kova::forms
