/*
 * Moves records from a callback into a data file one add at a time, steering the file's own
 * numbering so that each lands on the number it came with. The file is asked for its next number
 * once; after that a local count follows it. Any exception in the loop empties the file before it
 * travels on.
 */
#include "record_fill.h"

#include <cstdint>
#include <cstring>

#include "admin.h"
#include "export_io.h"
#include "store_access.h"

namespace kova::admin {

void empty_again(DataFile& f) {
    CLRERR();
    f.stream();
    f.set();
    while (!f.eof()) {
        f.next();
        // Leaves before the delete, so a failed read removes nothing; the flush below still runs.
        if (errorcode()) break;
        f.del();
    }
    f.flush();
}

long fill_keeping_numbers(DataFile& f, const std::string& label, const RecordFeed& feed, LONG next_number) {
    const FileDecl& d = f.decl();
    const std::string name = d.external_name();
    Progress progress(label);
    long n = 0;
    f.stream();
    require_ok(name + ": starting the bulk run");
    try {
        LONG next = f.next_record_number();
        require_ok(name + ": reading its next record number");
        LONG recno = 0;
        const char* image = nullptr;
        const char* memo = nullptr;
        while (feed(recno, image, memo)) {
            // With next at 5, record 3 is refused, 5 is added directly and 9 first raises the file
            // to 9. Repeated or falling numbers from the feed are refused here too.
            if (next == 0 || recno < next)
                throw Failure{name + " gives new records the numbers from " +
                              (next ? std::to_string(next) : std::string("2147483647")) +
                              " on (it held records once), so record " + std::to_string(recno) +
                              " cannot keep its number: fill a new file (remove " + name +
                              " and its companion files first)"};
            if (recno > next) {
                // Numbers the records do not have: passed over at once.
                f.raise_next_record_number(recno);
                require_ok(name + ": passing over the record numbers below " + std::to_string(recno));
            }
            std::memcpy(f.record(), image, d.record_length);
            if (d.memo_size && f.memo()) {
                // The buffer may still hold the previous record's memo, so a null one is blanked.
                if (memo) std::memcpy(f.memo(), memo, d.memo_size);
                else std::memset(f.memo(), ' ', d.memo_size);
            }
            f.add();
            require_ok(name + ": adding record " + std::to_string(recno));
            if (f.pointer() != recno)
                throw Failure{name + ": record " + std::to_string(recno) + " was given the number " +
                              std::to_string(f.pointer())};
            // One past INT32_MAX does not fit, so 0 means no number is left: a further record is
            // refused and the final raise skipped.
            next = recno == INT32_MAX ? 0 : recno + 1;
            progress.count(++n);
        }
        // Covers numbers after the last record, which the loop never meets: last record 7 and
        // next_number 12 pass over 8 to 11.
        if (next_number > 0 && next != 0) {
            f.raise_next_record_number(next_number);
            require_ok(name + ": keeping the numbers below " + std::to_string(next_number) + " given");
        }
    } catch (...) {
        // The bulk run commits when it ends: take back what it wrote first.
        ErrorState keep = saved_error();
        // empty_again begins by clearing the error state, hence the save and restore around it.
        empty_again(f);
        restore_error(keep);
        throw;
    }
    f.flush();
    require_ok(name + ": committing the bulk run");
    progress.done();
    return n;
}

}  // namespace kova::admin
