// Several Unix users on one data directory: the data, lock and journal files
// a station or kova-admin makes get the group's write when the directory is
// group-writable or setgid, and follow the umask otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "e2e/run_process.h"
#include "model/declarations.h"
#include "records/store.h"

namespace {

unsigned mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 07777;   // missing: matches no case
    return st.st_mode & 07777;
}

// The umask for the life of the object.
struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

TEST(GroupFiles, DataLockAndJournalFilesTakeTheDirectorysGroup) {
    struct Case {
        const char* what;
        unsigned dir_mode;
        mode_t umask;
        unsigned file_mode;
    };
    const Case cases[] = {
        {"a private directory under umask 022", 0755, 022, 0644},
        {"a private directory under umask 077", 0700, 077, 0600},
        {"a group-writable directory under umask 022", 0775, 022, 0664},
        {"a setgid directory under umask 022", 02755, 022, 0664},
        {"a setgid group directory under umask 027", 02770, 027, 0660},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        const std::string site = tmp / "site";
        ASSERT_EQ(::mkdir(site.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(site.c_str(), c.dir_mode), 0);
        Umask um(c.umask);
        const Outcome demo = run({KOVA_BINARY_DIR "/kova-admin", "demo", site});
        ASSERT_EQ(demo.code, 0) << c.what << "\n" << demo.err;
        for (const char* name : {"TRACK.dat", "TRACK.dat-lock", "CLIENTS.dat", "CLIENTS.dat-lock", "TagFile_.DAT"})
            EXPECT_EQ(mode_of(site + "/" + name), c.file_mode) << c.what << ": " << name;

        // A station at work: its -wal and -shm beside the file.
        kova::set_data_directory(site);
        kova::DataFile& f = kova::file(kova::decl::TRA);
        f.open_shared();
        ASSERT_EQ(kova::errorcode(), 0) << kova::error_detail();
        f.set();
        f.next();
        kova::CLRERR();
        for (const char* name : {"TRACK.dat-wal", "TRACK.dat-shm"})
            if (std::filesystem::exists(site + "/" + name)) {
                EXPECT_EQ(mode_of(site + "/" + name), c.file_mode) << c.what << ": " << name;
            }
        f.close();
        kova::CLRERR();
    }
}

}  // namespace
