// A fresh data directory per test, and helpers to run code in other
// processes (other stations) on it.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "model/declarations.h"
#include "pg_env.h"
#include "records/postgres/table.h"
#include "records/store.h"

namespace kova::test {

inline void close_all_files() {
    for (const FileDecl* d : all_files()) {
        if (file(*d).is_open()) file(*d).close();
    }
}

// The store's tests run twice: on SQLite files (the plain run) and on the
// private PostgreSQL cluster (the "postgres." run, KOVA_TEST_BACKEND set to
// postgresql: the data directory gets a site file naming a schema of its
// own, reached over TCP as stations on other hosts reach it).
inline bool on_postgres() {
    const char* b = std::getenv("KOVA_TEST_BACKEND");
    return b && std::string(b) == "postgresql";
}
// The read-ahead age for one test (the one found comes back after it).
class ReadAheadAge {
public:
    explicit ReadAheadAge(int64_t ms) { set(ms); }
    ~ReadAheadAge() { set_read_ahead_age(before_); }
    ReadAheadAge(const ReadAheadAge&) = delete;
    ReadAheadAge& operator=(const ReadAheadAge&) = delete;
    void set(int64_t ms) { set_read_ahead_age(ms); }
private:
    int64_t before_ = read_ahead_age();
};

// A test of SQLite's files themselves (their bytes, journal, lock file).
#define KOVA_SQLITE_ONLY(why)                                                  \
    do {                                                                       \
        if (::kova::test::on_postgres()) GTEST_SKIP() << "SQLite files only: " << why; \
    } while (0)

class StoreTest : public ::testing::Test {
protected:
    std::string dir;
    std::string pg_schema;   // the PostgreSQL run's site schema

    void SetUp() override {
        char tmpl[] = "/tmp/kova-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        if (on_postgres()) {
            KOVA_SKIP_WITHOUT_PG();
            pg_schema = unique_schema_name("store");
            std::ofstream(dir + "/KOVA.conf") << pg_site_text(pg_schema);
        }
        set_data_directory(dir);
        set_wait_time(std::nullopt);
        TAGFILE_NAME = "TagFile_.DAT";
        CLRERR();
    }
    void TearDown() override {
        close_all_files();
        set_wait_time(std::nullopt);
        set_data_directory("");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (!pg_schema.empty()) drop_schemas({pg_schema});
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Removes a data file (closed) as if it had never been made: its files
    // in the directory, or its table on the server.
    void remove_data_file(const FileDecl& d) {
        if (on_postgres()) {
            auto s = std::make_shared<pg::Session>();
            s->conninfo = pg_socket_conninfo();
            s->schema = pg_schema;
            pg::PgTable t(s, d, d.external_name());
            if (!t.locate() && !t.open(false)) {
                EXPECT_EQ(t.drop().code, 0);
            }
            return;
        }
        for (const char* suffix : {"", "-wal", "-shm", "-lock"}) std::filesystem::remove(path(d.external_name()) + suffix);
    }

    // Creates the file and opens it shared (as a station does).
    DataFile& fresh(const FileDecl& d) {
        DataFile& f = file(d);
        f.create();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        f.close();
        f.open_shared();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        f.clear_buffer();
        return f;
    }
};

// A station's own view of the problem file (another station when it runs
// in a child process).
struct TraStation {
    TRA_Buffer buf;
    DataFile f{decl::TRA, &buf.RECORD, buf.MEMO.data()};
    // Adds a problem with its own text and memo; the record number, 0 on a
    // failure (the error code then stands).
    LONG add(LONG doc) {
        f.clear_buffer();
        buf.DOC_NUMBER = doc;
        buf.PROBLEM = "problem " + std::to_string(doc);
        buf.MEMO = "memo " + std::to_string(doc);
        f.add();
        return errorcode() == 0 ? f.pointer() : 0;
    }
    // Reserves a blank problem numbered doc; the record number, 0 on a
    // failure (the error code then stands).
    LONG reserve(LONG doc) {
        f.clear_buffer();
        buf.DOC_NUMBER = doc;
        f.reserve();
        return errorcode() == 0 ? f.pointer() : 0;
    }
    bool del_doc(LONG doc) {
        buf.DOC_NUMBER = doc;
        f.get(TRA_Buffer::DOC_KEY);
        if (errorcode()) return false;
        f.del();
        return errorcode() == 0;
    }
};

// Runs SQL on a data file behind the store's back (damage for the tests).
inline void tamper(const std::string& p, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

inline std::string read_bytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs fn in a child process (a second station); the child's exit code is
// fn's result. Returns the pid; wait with wait_child.
inline pid_t spawn(const std::function<int()>& fn) {
    fflush(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A child whose test died (a crash, a sanitizer's report) must not
        // outlive it: blocked on a pipe it would keep ctest's output open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(97);
        int rc = 99;
        try {
            rc = fn();
        } catch (...) {
            rc = 98;
        }
        _exit(rc);
    }
    return pid;
}

inline int wait_child(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// A one-byte-at-a-time pipe for a child to say "ready" / report numbers.
struct Pipe {
    int fd[2]{-1, -1};
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() { close_read(); close_write(); }
    void close_read() { if (fd[0] >= 0) ::close(fd[0]); fd[0] = -1; }
    void close_write() { if (fd[1] >= 0) ::close(fd[1]); fd[1] = -1; }
    void send(char c) { (void)!write(fd[1], &c, 1); }
    // Waits for one byte; 0 on end of file.
    char receive() {
        char c = 0;
        return read(fd[0], &c, 1) == 1 ? c : 0;
    }
};

}  // namespace kova::test
