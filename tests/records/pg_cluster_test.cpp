// scripts/pg-cluster.sh: a private cluster of its own, reached over its
// socket and over TCP with the password from its password file, that says
// nothing secret and is gone after stop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <glob.h>
#include <regex>

#include "records/postgres/pq.h"

namespace kova::test {
namespace {

struct Ran {
    int status = -1;
    std::string out;
};

// Runs the script with its arguments (no shell between), its stdout read.
Ran run_script(std::vector<std::string> args) {
    args.insert(args.begin(), {"sh", std::string(KOVA_SOURCE_DIR) + "/scripts/pg-cluster.sh"});
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("sh", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    Ran r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return r;
}

bool server_installed() {
    glob_t g{};
    bool found = ::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return found;
}

std::string value_of(const std::string& out, const std::string& name) {
    std::smatch m;
    std::regex re(name + "='([^']*)'");
    return std::regex_search(out, m, re) ? m[1].str() : "";
}

TEST(PgCluster, StartsAPrivateClusterReachedBySocketAndTcpAndStopsIt) {
    if (!server_installed()) GTEST_SKIP() << "no PostgreSQL server under /usr/lib/postgresql (sh scripts/deps.sh)";
    char tmpl[] = "/tmp/kova-pgc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    Ran started = run_script({"start", dir});
    ASSERT_EQ(started.status, 0) << started.out;
    const std::string sock = value_of(started.out, "KOVA_TEST_PG");
    const std::string tcp = value_of(started.out, "KOVA_TEST_PG_TCP");
    EXPECT_NE(sock.find("host=" + dir), std::string::npos) << started.out;
    EXPECT_NE(tcp.find("host=127.0.0.1"), std::string::npos) << started.out;

    // The password is only in the password file, which only its owner reads.
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/pgpass").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string line;
    std::getline(std::ifstream(dir + "/pgpass"), line);
    const std::string password = line.substr(line.rfind(':') + 1);
    EXPECT_GE(password.size(), 32u);
    EXPECT_EQ(started.out.find(password), std::string::npos) << "the password was printed";
    EXPECT_EQ(tcp.find("password="), std::string::npos);

    pg::Connection over_socket, over_tcp;
    ASSERT_TRUE(over_socket.connect(sock)) << over_socket.failure().detail;
    ASSERT_TRUE(over_tcp.connect(tcp)) << over_tcp.failure().detail;
    struct Want {
        const char* setting;
        const char* value;
    } wants[] = {
        {"listen_addresses", "127.0.0.1"},
        {"client_connection_check_interval", "1s"},
    };
    for (const Want& w : wants) {
        pg::Params p;
        p.text(w.setting);
        pg::Result r = over_tcp.exec("SELECT current_setting($1)", p, false);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.bytes(0, 0), w.value) << w.setting;
    }
    // TCP asks for the password: without the file the connection is refused.
    pg::Connection no_password;
    EXPECT_FALSE(no_password.connect(tcp.substr(0, tcp.find(" passfile=")) + " passfile=" + dir + "/port", 5));

    // A second start into the same directory is refused; the first goes on.
    Ran again = run_script({"start", dir});
    EXPECT_NE(again.status, 0);
    EXPECT_TRUE(over_socket.exec("SELECT 1").ok());

    over_socket.close();
    over_tcp.close();
    EXPECT_EQ(run_script({"stop", dir}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir));
    pg::Connection after;
    EXPECT_FALSE(after.connect(tcp, 5)) << "the server still answers after stop";
    EXPECT_EQ(run_script({"stop", dir}).status, 0) << "stop of a cluster that is gone";
}

}  // namespace
}  // namespace kova::test
