// Query by example: finding problems by filling in the problem form.
//
// SHODOCU with ACTION 8 (problems.h) runs the search mode on its own screen:
// the user types values into the form's fields and gives each a match type
// (Ctrl-S opens the field's menu; a value typed and left gets a default:
// "begins with" for a text, "equals" for a number or date); the column left
// of a field shows the marker of its type. When the criteria are complete
// QBETASK_ asks what to do: Edit shows the matching problems one by one (Enter
// changes the one shown), Select tags them all in tag list 1, Unselect
// removes their tags. Row 25 shows the search's progress and the number found;
// Esc stops a running search. Afterwards the user is back at the criteria,
// unchanged, unless Select or Unselect ran to its end (ACTION -1) or a found
// problem was changed (the ACTION the change form left).
//
// The search reads only what it must: a criterion on the date, the document
// number, the fixed flag or the priority with a suitable match type starts
// it at the right place of that key's order (and ends it past the
// criterion); otherwise it reads every record in record order (Unselect
// walks the tag list instead). A key is used only when it cannot leave out
// a record that matches (keys leave out records whose key value is blank
// or zero), and a compound key is positioned only on the components whose
// criterion is a lower bound.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/table.h"
#include "model/declarations.h"
#include "problems/qbe_match.h"
#include "records/store.h"
#include "screen/handler.h"
#include "screen/memtable.h"

namespace kova {

// ---- Settings ---------------------------------------------------------------------
// The search offers Edit (the matches shown one by one); read when the search mode starts.
inline BYTE QBE_EDIT = 1;
// What the query table does with the tags of list 1 when it starts: 0 keeps
// them, 1 clears them, 2 asks "Clear previous search results?".
inline BYTE QBE_AT_START = 2;

// ---- The match-type menus -------------------------------------------------------------
// The chosen match type: 1 to 17, -1 for "ignore this field", 0 when the
// menu was left with Esc or the cancel key. ASKMTCHTYPE_ calls the menu of
// the kind (1 text, 2 number, 3 number with begins and ends, 4 date,
// 5 choice, 6 memo); any other kind gives 0. The menus open next to the
// stop being edited, on the item of the current type.
SHORT ASKMTCHTYPE_(int kind, SHORT current);
SHORT ASKMTCHTYPS_(SHORT current);
SHORT ASKMTCHTYPN_(SHORT current);
SHORT ASKMTCHTYPP_(SHORT current);
SHORT ASKMTCHTYPD_(SHORT current);
SHORT ASKMTCHTYPC_(SHORT current);
SHORT ASKMTCHTYPM_(SHORT current);

// "What do you want to do?": 0 back to the criteria, 1 Edit, 2 Select,
// 3 Unselect. Unselect is offered only when the list holds tags (first_tag
// not 0), Edit only when edit_allowed; without a list only Edit (or
// nothing: 0) is possible, and with a single choice no window opens.
BYTE QBETASK_(BYTE edit_allowed, SHORT list, LONG first_tag);

// What a table does at its start with the tags an earlier search left in its
// filter list: nothing without a list or tags; a table being re-entered
// (ACTION 100 and more) keeps its filter on; otherwise mode 0 turns the
// filter on, 1 clears the list, 2 asks "Clear previous search results?"
// (clearing on Yes, the filter on otherwise). The flags are set only when
// passed.
void QBEWIPE_(SHORT list, BYTE mode, bool* filter_active = nullptr, BYTE* show_searching = nullptr);

// Gives a table the filter of a tag list: while it is on, the table shows
// only the records tagged in the list; QBEWIPE_ (list, mode) runs at its
// start. A search the table starts that tags records (-1) turns it on.
void use_tag_filter(forms::TablePlan& plan, SHORT list, BYTE mode);

namespace qbe {

// ---- The criteria fields ---------------------------------------------------------------
// The 18 data fields of the problem form, by criteria number (its stop less 1).
struct Field {
    int number;             // 1..18
    Kind kind;
    unsigned offset;        // in the TRA image
    unsigned length;        // characters of a text; 4 for a LONG
    bool is_long;
};
constexpr int FIELDS = 18;
const Field& field(int number);
// The field's value in a record image: its text, or its number.
std::string_view field_text(const TRA_Record& r, const Field& f);
LONG field_number(const TRA_Record& r, const Field& f);

// The upper limit of a range (or the divisor of "begins with" on a number
// with begins and ends), by criteria number: text fields keep text (in
// capitals), number and date fields a number.
struct UpperLimit {
    SHORT number = 0;
    std::string text;
    double value = 0;
};
using UpperLimits = screen::MemTable<UpperLimit>;

// The match types of the search, indexed by criteria number (0 unused).
using MatchTypes = std::array<SHORT, FIELDS + 1>;

// One field's part in a search: its type, the criterion (what its field
// showed: text in capitals, or a number) and the upper limit.
struct Criterion {
    const Field* field = nullptr;
    SHORT type = 0;
    std::string text, upper_text;
    double value = 0, upper = 0;
    bool passes(const TRA_Record& r, std::string_view memo) const;
};

class Criteria {
public:
    Criteria() = default;
    // From the criteria record (the values the form showed), the types and
    // the upper limits, in stop order.
    Criteria(const TRA_Record& rec, std::string_view memo, const MatchTypes& types, const UpperLimits& uppers);
    const std::vector<Criterion>& list() const { return list_; }
    const Criterion* of(int number) const;
    // Every criterion but the one of `skip` (a criteria number, 0: none) passes.
    bool passes(const TRA_Record& r, std::string_view memo, int skip = 0) const;

private:
    std::vector<Criterion> list_;
};

// Where a search reads: a key of TRACK.dat positioned at `start`, or record
// order (key null), or tag list 1; key_field is the criteria number whose
// failure ends the search (0: none).
struct Order {
    const Key* key = nullptr;
    bool tags = false;
    int key_field = 0;
    TRA_Record start;
};
// The order of a search: the date, document-number, fixed and priority keys
// tried in that order (QBESETFILE_); none fits: the tag list for Unselect,
// record order otherwise.
Order choose_order(const Criteria& c, bool unselect);

}  // namespace qbe

// Can the key of the criterion on `stop` narrow the search? 1: the order
// (with its start values and key field) is set in `order`; 0 otherwise.
BYTE QBESETFILE_(const Key& key, int stop, const qbe::Criteria& criteria, qbe::Order& order);

namespace qbe {

// Screen row 25 while a search runs: " Searching   ", the progress bar from
// column 14 (54 wide) and the number found; the row is put back when the
// object goes. The bar reaches the terminal at a steady rate, not per record.
class SearchLine {
public:
    SearchLine();
    ~SearchLine();
    SearchLine(const SearchLine&) = delete;
    SearchLine& operator=(const SearchLine&) = delete;
    void progress(LONG read, LONG total);   // draws the bar (when due: presents it)
    void show_progress(LONG read, LONG total);   // draws the bar now
    void found(LONG n);
    void close();   // puts the row back (also done when the object goes)

private:
    std::optional<screen::SavedText> saved_;
};

// A search over TRACK.dat (open) for the records that pass the criteria.
// next() reads on to the next match: true with the match in the TRA buffer
// (and current), false at the end or when the user stopped it with Esc or
// the cancel key (stopped() then; the key is the last key).
class Search {
public:
    Search(const Criteria& c, const Order& order, SearchLine* line = nullptr);
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    bool next();
    bool stopped() const { return stopped_; }
    LONG read() const { return read_; }
    LONG found() const { return found_; }
    LONG total() const { return total_; }
    // For tests: called with the record number of every record read.
    std::function<void(LONG)> on_read;

private:
    bool candidate();      // the next record into the buffer; false at the end
    bool keys_stop();      // Esc or the cancel key waiting (other keys are dropped)

    const Criteria& c_;
    Order order_;
    SearchLine* line_;
    DataFile& f_;
    LONG total_ = 0, read_ = 0, found_ = 0;
    bool started_ = false, ended_ = false, stopped_ = false;
    BYTE tags_here_ = 0;
    int until_look_ = 0;
};

}  // namespace qbe

}  // namespace kova
