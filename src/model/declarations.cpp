/*
 * Holds the storage and tables behind the seven data files: record buffers, blank images, keys and
 * file declarations. Each key points at its file's declaration, and each declaration points back
 * at its keys, buffer and blank image, so everything about a file can be reached from its
 * FileDecl. Key offsets and lengths are written by hand and must follow the packed images in the
 * header, whose checks do not cover them.
 */
#include "model/declarations.h"

namespace kova {

Str<50> TAGFILE_NAME{"TagFile_.DAT"};

TRC_Buffer TRC;
// Must be defined ahead of the declarations below, because initialising decl::TRA calls
// MEMO.data() on this object.
TRA_Buffer TRA;
CLI_Buffer CLI;
PC__Buffer PC_;
REP_Buffer REP;
SER_Buffer SER;
TF__Buffer TF_;

namespace {

using T = KeyPartType;

// The same images that clear() assigns; TRA's 188-character memo is not part of its blank image.
const TRC_Record kBlankTRC{};
const TRA_Record kBlankTRA{};
const CLI_Record kBlankCLI{};
const PC__Record kBlankPC_{};
const REP_Record kBlankREP{};
const SER_Record kBlankSER{};
const TF__Record kBlankTF_{};

}  // namespace

// Keys: file, index, name, attribute, length, components (offset, length, type).
const Key TRC_Buffer::TRCODE_KEY{&decl::TRC, 0, "TRCODE_KEY", 0x30, 33, 2, {{{0, 3, T::String}, {3, 30, T::String}}}};
// The fields of TRCODE_KEY in reverse order; the key length is the sum of its parts, 30 + 3 = 33.
const Key TRC_Buffer::TRDES_KEY{&decl::TRC, 1, "TRDES_KEY", 0x30, 33, 2, {{{3, 30, T::String}, {0, 3, T::String}}}};

// DATE (offset 20) comes before DOC_NUMBER (offset 16), although the record stores them the other
// way round.
const Key TRA_Buffer::SUPER_KEY{&decl::TRA, 0, "SUPER_KEY", 0x30, 8, 2, {{{20, 4, T::Long}, {16, 4, T::Long}}}};
const Key TRA_Buffer::DOC_KEY{&decl::TRA, 1, "DOC_KEY", 0x20, 4, 1, {{{16, 4, T::Long}}}};
const Key TRA_Buffer::FIXED_KEY{&decl::TRA, 2, "FIXED_KEY", 0x30, 3, 1, {{{168, 3, T::String}}}};
const Key TRA_Buffer::K_CLIENT{&decl::TRA, 3, "K_CLIENT", 0x30, 22, 1, {{{79, 22, T::String}}}};
const Key TRA_Buffer::K_PRI{&decl::TRA, 4, "K_PRI", 0x30, 4, 1, {{{141, 4, T::Long}}}};

const Key CLI_Buffer::NAMES2{&decl::CLI, 0, "NAMES2", 0x30, 15, 1, {{{0, 15, T::String}}}};
const Key CLI_Buffer::LOCATE_KEY{&decl::CLI, 1, "LOCATE_KEY", 0x30, 35, 2, {{{82, 20, T::String}, {0, 15, T::String}}}};
const Key CLI_Buffer::K_FULNAM{&decl::CLI, 2, "K_FULNAM", 0x30, 22, 1, {{{35, 22, T::String}}}};
const Key CLI_Buffer::K_ADMIN{&decl::CLI, 3, "K_ADMIN", 0x30, 25, 2, {{{102, 3, T::String}, {35, 22, T::String}}}};

const Key PC__Buffer::NAMEKEY{&decl::PC_, 0, "NAMEKEY", 0x20, 32, 1, {{{0, 32, T::String}}}};

const Key REP_Buffer::BY_DESCR{&decl::REP, 0, "BY_DESCR", 0x20, 50, 1, {{{0, 50, T::String}}}};

const Key SER_Buffer::K_NUM{&decl::SER, 0, "K_NUM", 0x20, 16, 2, {{{0, 4, T::Long}, {4, 12, T::String}}}};
const Key SER_Buffer::K_NAME{&decl::SER, 1, "K_NAME", 0x30, 16, 2, {{{4, 12, T::String}, {0, 4, T::Long}}}};

const Key TF__Buffer::PTRKEY{&decl::TF_, 0, "PTRKEY", 0x60, 10, 3, {{{0, 4, T::Long}, {4, 2, T::Short}, {6, 4, T::Long}}}};
// Passes over PTR: after USR and TBL it takes VAL at offset 10, giving 4 + 2 + 5 = 11.
const Key TF__Buffer::VALKEY{&decl::TF_, 1, "VALKEY", 0x70, 11, 3, {{{0, 4, T::Long}, {4, 2, T::Short}, {10, 5, T::String}}}};

namespace {
// A key's place in its array equals the index number in its definition, so a new key must keep
// both in step.
const Key* const kTRCKeys[] = {&TRC_Buffer::TRCODE_KEY, &TRC_Buffer::TRDES_KEY};
const Key* const kTRAKeys[] = {&TRA_Buffer::SUPER_KEY, &TRA_Buffer::DOC_KEY, &TRA_Buffer::FIXED_KEY,
                               &TRA_Buffer::K_CLIENT, &TRA_Buffer::K_PRI};
const Key* const kCLIKeys[] = {&CLI_Buffer::NAMES2, &CLI_Buffer::LOCATE_KEY, &CLI_Buffer::K_FULNAM,
                               &CLI_Buffer::K_ADMIN};
const Key* const kPC_Keys[] = {&PC__Buffer::NAMEKEY};
const Key* const kREPKeys[] = {&REP_Buffer::BY_DESCR};
const Key* const kSERKeys[] = {&SER_Buffer::K_NUM, &SER_Buffer::K_NAME};
const Key* const kTF_Keys[] = {&TF__Buffer::PTRKEY, &TF__Buffer::VALKEY};
}  // namespace

namespace decl {
// id, prefix, message name, external name, name setting, record length, memo size, keys, buffer, memo, blank image
const FileDecl TRC{0, "TRC", "TRCODE", "TRCODE.dat", nullptr, 33, 0, kTRCKeys, &kova::TRC, nullptr, &kBlankTRC};
const FileDecl TRA{1, "TRA", "TRACK", "TRACK.dat", nullptr, 555, 188, kTRAKeys, &kova::TRA, kova::TRA.MEMO.data(), &kBlankTRA};
const FileDecl CLI{2, "CLI", "CLIENTS", "CLIENTS.dat", nullptr, 295, 0, kCLIKeys, &kova::CLI, nullptr, &kBlankCLI};
const FileDecl PC_{3, "PC_", "PRNCTL_", "PRNCTL_.dat", nullptr, 606, 0, kPC_Keys, &kova::PC_, nullptr, &kBlankPC_};
const FileDecl REP{4, "REP", "REPORTS", "REPORTS.dat", nullptr, 174, 0, kREPKeys, &kova::REP, nullptr, &kBlankREP};
const FileDecl SER{5, "SER", "SERVER", "SERVER.dat", nullptr, 16, 0, kSERKeys, &kova::SER, nullptr, &kBlankSER};
// Has no fixed external name; it points at TAGFILE_NAME, so a changed setting is seen through the
// pointer.
const FileDecl TF_{6, "TF_", "TagFile_", "", &TAGFILE_NAME, 15, 0, kTF_Keys, &kova::TF_, nullptr, &kBlankTF_};
}  // namespace decl

std::span<const FileDecl* const> all_files() {
    // Static, so the returned span stays valid; each entry sits at the position given by its id.
    static const FileDecl* const files[] = {&decl::TRC, &decl::TRA, &decl::CLI, &decl::PC_,
                                            &decl::REP, &decl::SER, &decl::TF_};
    return files;
}

}  // namespace kova
