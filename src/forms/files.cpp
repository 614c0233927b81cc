/*
 * Opens a list of data files in order and closes them in reverse.
 */
#include "forms/files.h"

#include "library/files.h"
#include "records/store.h"

namespace kova::forms {

// Only a reference to files is kept, so the caller's vector must outlive this object.
FilesOpen::FilesOpen(const std::vector<FileUse>& files)
    : files_(files), opened_here_(files.size(), 0) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const FileUse& u = files_[i];
        OPEN_(file(*u.decl), *u.open_flag, opened_here_[i], *u.decl, u.name);
        opened_ = i + 1;
    }
}

FilesOpen::~FilesOpen() {
    for (std::size_t i = opened_; i-- > 0;) {
        const FileUse& u = files_[i];
        CLOSE_(file(*u.decl), *u.open_flag, opened_here_[i]);
    }
}

}  // namespace kova::forms
