// How kova-admin uses the record store: error checks that turn the store's
// error code into a Failure with a readable message.
#pragma once
#include <string>
#include <string_view>

#include "admin.h"
#include "model/declarations.h"
#include "records/errors.h"

namespace kova::admin {

// "CREATES DUPLICATE KEY (40): detail" for the store's last error.
std::string store_error_text();

// Throws Failure "what: <store error>" when the store's error code is set.
void require_ok(const std::string& what);

// The full path of a data file in the directory the store works on.
std::string path_of(const FileDecl& decl);

}  // namespace kova::admin
