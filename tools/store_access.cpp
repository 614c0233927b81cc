#include "store_access.h"

#include "records/store.h"

namespace kova::admin {

std::string store_error_text() {
    int code = errorcode();
    std::string out(error_text(code));
    out += " (" + std::to_string(code) + ")";
    std::string_view detail = error_detail();
    if (!detail.empty()) {
        out += ": ";
        out += detail;
    }
    return out;
}

void require_ok(const std::string& what) {
    if (errorcode() != 0) {
        std::string msg = what + ": " + store_error_text();
        CLRERR();
        throw Failure{msg};
    }
}

std::string path_of(const FileDecl& decl) { return data_file_path(decl); }

}  // namespace kova::admin
