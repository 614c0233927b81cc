// What the query table shares with the problem tables inside the problem
// log (not for other subsystems): the key legend of their screens and the
// add that reserves the next document number.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/history.h"
#include "forms/table.h"
#include "screen/colour.h"
#include "screen/definition.h"

namespace kova {

// The legend: keys in light cyan, the texts after them in white, on blue.
constexpr screen::Attr LEGEND_KEY = screen::attr(screen::LIGHTCYAN, screen::BLUE);
constexpr screen::Attr LEGEND_TEXT = screen::attr(screen::WHITE, screen::BLUE);
struct LegendItem {
    int row, col;
    std::vector<std::pair<std::string_view, bool>> parts;   // (text, is a key)
};
void add_legend(std::vector<screen::Element>& el, const std::vector<LegendItem>& items);

// The counter of the tables with tags: the tags of list 1, "/", the
// problems of TRACK.dat, centred in 13 characters.
std::string tag_counter_text();

// From TRACK.dat's current problem to the next (forward) or previous problem
// in document-number order that is tagged in list 1, or to the last one
// read when the end of the file came first; each_read runs after every
// problem read (the "Searching" box's spinner). The problem reached is in
// the buffer and current; its record number is returned, 0 when none was
// read (or it is gone).
LONG walk_to_tagged(bool forward, const std::function<void()>& each_read);

// Locations of an add's own record work: the reservation, reading it again
// and deleting it when the form stored nothing.
struct AddLocations {
    std::string_view reserve, reread, remove;
};
// The add of the problem tables: the next document number reserved by
// adding a record carrying it (a copy of copy_source when copying, or for
// the add keys when their copy settings say so), the form called to
// complete it (ACTION 5), the reservation deleted again when the form
// stored nothing. True when the form stored the problem (it is in the
// buffer and current).
bool add_problem(forms::TableRun& run, forms::AddKind kind, const AddLocations& loc,
                 std::optional<forms::RecordCopy>& copy_source);

}  // namespace kova
