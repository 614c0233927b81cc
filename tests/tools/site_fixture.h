// A site for kova-admin's tests: the real program run on it, the records
// of its data files as the store has them, and a demo site made rich in
// every kind of value the files can carry.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_process.h"
#include "model/declarations.h"
#include "records/store.h"

namespace {

using namespace kova;

const std::string ADMIN = KOVA_BINARY_DIR "/kova-admin";

inline Outcome admin(std::vector<std::string> args) {
    args.insert(args.begin(), ADMIN);
    return run(args);
}

inline std::string slurp(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

inline void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether any of the seven data files is in dir as a file.
inline bool any_data_file(const std::string& dir) {
    for (const FileDecl* d : all_files())
        if (std::filesystem::exists(dir + "/" + d->external_name())) return true;
    return false;
}

// A record as the store has it: its number, its image and its memo.
struct Stored {
    LONG recno;
    std::string image, memo;
    bool operator==(const Stored&) const = default;
};

// Every record of a data file of dir, in record-number order (none for a
// missing file). A DataFile of its own each time: it takes the backend the
// directory's site file names now.
inline std::vector<Stored> records_of(const std::string& dir, const FileDecl& d) {
    set_data_directory(dir);
    std::vector<char> image(d.record_length), memo(d.memo_size + 1);
    DataFile f(d, image.data(), d.memo_size ? memo.data() : nullptr);
    std::vector<Stored> out;
    f.open_shared();
    if (errorcode() == err::FILE_NOT_FOUND) {
        CLRERR();
        return out;
    }
    EXPECT_EQ(errorcode(), 0) << error_detail();
    f.set();
    while (!f.eof()) {
        f.next();
        if (errorcode()) break;
        out.push_back({f.pointer(), std::string(static_cast<const char*>(f.record()), d.record_length),
                       d.memo_size ? std::string(f.memo(), d.memo_size) : ""});
    }
    EXPECT_EQ(errorcode(), 0) << error_detail();
    f.close();
    CLRERR();
    return out;
}

// Every data file of dir as the store has it, by name.
using SiteImage = std::map<std::string, std::vector<Stored>>;
inline SiteImage site_image(const std::string& dir) {
    SiteImage out;
    for (const FileDecl* d : all_files()) out[d->external_name()] = records_of(dir, *d);
    set_data_directory("");
    return out;
}

// The number the next add gets in a data file of dir (0 for a missing
// file or when numbers are used up).
inline LONG next_number_of(const std::string& dir, const FileDecl& d) {
    set_data_directory(dir);
    std::vector<char> image(d.record_length), memo(d.memo_size + 1);
    DataFile f(d, image.data(), d.memo_size ? memo.data() : nullptr);
    f.open_shared();
    LONG n = errorcode() ? 0 : f.next_record_number();
    EXPECT_TRUE(errorcode() == 0 || errorcode() == err::FILE_NOT_FOUND) << error_detail();
    if (f.is_open()) f.close();
    CLRERR();
    return n;
}

// Opens a file of the current data directory for writing by this process.
inline DataFile& open_for_writing(const FileDecl& d) {
    DataFile& f = file(d);
    f.open_shared();
    if (errorcode() == err::FILE_NOT_FOUND) {
        CLRERR();
        f.create();
    }
    EXPECT_EQ(errorcode(), 0) << error_detail();
    return f;
}

// The demo site and, beside what the demo holds, every kind of value the
// files can carry: all 256 byte values in text fields and the memo, a memo
// at its full width, negative numbers, no dates, choices left blank, a tag
// of all zeros (its key indexes blank values), and record numbers with gaps
// (records deleted in the middle of a file).
inline void make_rich_site(const std::string& site) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    set_data_directory(site);

    DataFile& tra = open_for_writing(decl::TRA);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += std::string(384 - 256, 'x');
    TRA.clear();
    TRA.DOC_NUMBER = 500;
    TRA.PRIORITY = -3;
    TRA.LAN = -1;
    Str<48>* text[] = {&TRA.PROBLEM, &TRA.PROBLEM2, &TRA.PROBLEM3, &TRA.PROBLEM4,
                       &TRA.COMMENT1, &TRA.COMMENT2, &TRA.COMMENT3, &TRA.COMMENT4};
    for (int i = 0; i < 8; ++i) std::memcpy(text[i]->data(), all.data() + 48 * i, 48);
    std::memcpy(TRA.MEMO.data(), all.data() + 60, 188);
    tra.add();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    // A memo on an existing problem, and two problems deleted (gaps at 3 and 10).
    tra.get(LONG{5});
    TRA.MEMO = "Called back twice; \x84" "bergabe am Montag, \"quoted\", a,b";
    tra.put();
    for (LONG r : {3, 10}) {
        tra.get(r);
        tra.del();
    }
    ASSERT_EQ(errorcode(), 0) << error_detail();
    tra.close();

    DataFile& cli = open_for_writing(decl::CLI);
    CLI.clear();
    CLI.CLIENT_LN = "M\x81ller";   // u umlaut
    CLI.FIRST_NAME = " J\x9a" "rg, \"Joe\"";
    CLI.CLIENTFN = "J\x9arg M\x81ller";
    cli.add();   // ADDMINISTR left blank
    cli.close();

    DataFile& rep = open_for_writing(decl::REP);
    REP.clear();
    REP.DESCR = "Monthly, by LAN \xcd\xcd\xbb";
    REP.RPT_PATH = "/srv/reports";
    REP.RPT_DEF = "MONTH.RPT";
    rep.add();
    REP.clear();
    REP.DESCR = "Second\r\nline in a field";
    rep.add();
    rep.close();

    DataFile& tf = open_for_writing(decl::TF_);
    TF_.clear();
    tf.add();   // all zeros and blanks
    TF_.USR = 7;
    TF_.TBL = -2;
    TF_.PTR = 12;
    TF_.VAL = "*";
    tf.add();
    TF_.PTR = 13;
    tf.add();
    tf.get(LONG{2});
    tf.del();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    tf.close();
    CLRERR();
}

}  // namespace
