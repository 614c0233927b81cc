// Key values as every backend stores them: memcmp-ordered bytes over a
// record image. Signed numbers big-endian with the sign bit flipped,
// strings at their full width as stored (upper-cased a-z where the key
// ignores case), components one after another; a shorter value that is a
// prefix of a longer one sorts first. A key that leaves blank values out
// stores none for a record whose every component is blank or zero.
#pragma once
#include <string>

#include "records/filedecl.h"

namespace kova {

// The value of key k over image, into out (its room is reused, so that a
// bulk run encodes without allocating). blank: every component is blank
// (strings) or zero (numbers).
void key_value_into(const Key& k, const unsigned char* image, std::string& out, bool& blank);
std::string key_value(const Key& k, const unsigned char* image, bool& blank);
// Whether the value of k over image is left out of the key (blank, and the
// key leaves blanks out).
inline bool left_out(const Key& k, bool blank) { return blank && !k.blanks_indexed(); }

// The stored text of a key declaration: a file's keys are in order when
// every stored declaration equals the declaration of the program.
std::string key_decl_text(const Key& k);

}  // namespace kova
