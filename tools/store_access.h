// How kova-admin uses the record store: error checks that turn the store's
// error code into a Failure with a readable message.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "admin.h"
#include "model/declarations.h"
#include "records/errors.h"
#include "records/store.h"

namespace kova::admin {

// "CREATES DUPLICATE KEY (40): detail" for the store's last error.
std::string store_error_text();

// Throws Failure "what: <store error>" when the store's error code is set.
void require_ok(const std::string& what);

// The full path of a data file in the directory the store works on.
std::string path_of(const FileDecl& decl);

// How long a copy waits for another station's lock (a commit, a checkpoint)
// before it gives up, in milliseconds: $KOVA_ADMIN_WAIT seconds, default 15.
int64_t copy_wait_ms();

// A data file as it stood in one committed state, through the store's
// FileSnapshot: every copy taken from it shows the file as it was when the
// snapshot began, no matter what other stations commit meanwhile. Throws
// Failure.
class Snapshot {
public:
    explicit Snapshot(const std::string& path);
    // Writes the snapshot into a new file at dst (which must not exist),
    // checks the copy's integrity and syncs it. Throws Failure; a failed
    // copy leaves nothing at dst.
    void copy_to_new_file(const std::string& dst, CopyLayout layout = CopyLayout::alone) const;
    const std::string& path() const { return snap_.path(); }

private:
    FileSnapshot snap_;
};

}  // namespace kova::admin
