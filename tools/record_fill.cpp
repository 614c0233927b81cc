#include "record_fill.h"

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
        if (errorcode()) break;
        f.del();
    }
    f.flush();
}

long fill_keeping_numbers(DataFile& f, const std::string& label, const RecordFeed& feed) {
    const FileDecl& d = f.decl();
    const std::string name = d.external_name();
    Progress progress(label);
    long n = 0;
    f.stream();
    require_ok(name + ": starting the bulk run");
    try {
        LONG recno = 0;
        const char* image = nullptr;
        const char* memo = nullptr;
        while (feed(recno, image, memo)) {
            for (;;) {
                std::memcpy(f.record(), image, d.record_length);
                if (d.memo_size && f.memo()) {
                    if (memo) std::memcpy(f.memo(), memo, d.memo_size);
                    else std::memset(f.memo(), ' ', d.memo_size);
                }
                f.add();
                require_ok(name + ": adding record " + std::to_string(recno));
                const LONG got = f.pointer();
                if (got == recno) break;
                if (got > recno)
                    throw Failure{name + " gives new records the numbers from " + std::to_string(got) +
                                  " on (it held records once), so record " + std::to_string(recno) +
                                  " cannot keep its number: fill a new file (remove " + name +
                                  " and its companion files first)"};
                // A number the records do not have: taken and let go, so the next is one higher.
                f.del();
                require_ok(name + ": passing over record number " + std::to_string(got));
            }
            progress.count(++n);
        }
    } catch (...) {
        // The bulk run commits when it ends: take back what it wrote first.
        ErrorState keep = saved_error();
        empty_again(f);
        restore_error(keep);
        throw;
    }
    f.flush();
    require_ok(name + ": committing the bulk run");
    progress.done(n);
    return n;
}

}  // namespace kova::admin
