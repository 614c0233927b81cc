// The data files a form or table opens through OPEN_ on entry and closes
// through CLOSE_ on every way out (also when an exception passes): a file
// that was already open when the procedure started stays open.
#pragma once
#include <string_view>
#include <vector>

#include "model/declarations.h"

namespace kova::forms {

struct FileUse {
    const FileDecl* decl = nullptr;   // the file (its global buffer is what OPEN_ clears)
    BYTE* open_flag = nullptr;        // FILEOPEN_TRC ...
    std::string_view name;            // the name for messages: "TRCODE"
};

class FilesOpen {
public:
    explicit FilesOpen(const std::vector<FileUse>& files);
    ~FilesOpen();
    FilesOpen(const FilesOpen&) = delete;
    FilesOpen& operator=(const FilesOpen&) = delete;

private:
    const std::vector<FileUse>& files_;
    std::vector<BYTE> opened_here_;
    std::size_t opened_ = 0;
};

}  // namespace kova::forms
