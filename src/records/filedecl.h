// What the record store works from: the declaration of a data file and its keys.
//
// A FileDecl names a file (its prefix, its external name or the setting that
// holds it), gives the length of its record image and memo, lists its keys
// and points at the global record buffer and a cleared image. The store
// knows files only through these; the application declares its own files
// (model/declarations.h).
#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

struct FileDecl;

// One component of a key: where its field sits in the record image.
enum class KeyPartType : BYTE { Long, Short, String };
struct KeyPart {
    unsigned short offset;
    unsigned short length;
    KeyPartType type;
};

// Key attribute bits, as stored with the declaration.
constexpr BYTE KEY_DUPLICATES = 0x10;   // without it the key is unique (error 40 on a second value)
constexpr BYTE KEY_NOCASE = 0x20;       // string components upper-cased (a-z only) in the key value
constexpr BYTE KEY_BLANKS = 0x40;       // all-blank/zero values are still entered; without it they are left out

// A key of a file. Keys order ascending by their value: numeric components by
// value, strings by their bytes (upper-cased with KEY_NOCASE), the first
// component most significant; records with equal values by record number.
struct Key {
    const FileDecl* file;    // the file the key belongs to
    int index;               // position in file->keys
    std::string_view name;   // "DOC_KEY"
    BYTE attr;
    unsigned short length;   // sum of the component lengths
    int nparts;
    std::array<KeyPart, 3> parts;

    bool duplicates() const { return attr & KEY_DUPLICATES; }
    bool unique() const { return !(attr & KEY_DUPLICATES); }
    bool nocase() const { return attr & KEY_NOCASE; }
    bool blanks_indexed() const { return attr & KEY_BLANKS; }
    std::span<const KeyPart> components() const { return {parts.data(), static_cast<std::size_t>(nparts)}; }
};

// The declaration of a data file: everything the record store needs to keep it.
struct FileDecl {
    int id;                              // position in the application's list of files
    std::string_view prefix;             // "TRA"
    std::string_view message_name;       // name used in messages: "TRACK", "TagFile_"
    std::string_view fixed_name;         // external name, "" when it comes from a setting
    const Str<50>* name_setting;         // the setting holding the external name (tag file), else null
    unsigned short record_length;        // bytes of the record image
    unsigned short memo_size;            // characters of the memo, 0 when the file has none
    std::span<const Key* const> keys;    // in declaration order
    void* record;                        // the global record buffer (the image)
    char* memo;                          // the global memo buffer, null when memo_size == 0
    const void* blank_image;             // a cleared record image

    // The external name in force now ("TRACK.dat"; for a name from a setting the
    // setting without trailing blanks).
    std::string external_name() const;
    // Clears the global buffer (and memo) to blanks and zeros.
    void clear_buffer() const;
};

}  // namespace kova
