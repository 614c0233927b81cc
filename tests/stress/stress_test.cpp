// Several stations at work on one data directory, each the real program in
// its own tmux server driven as a user would: adding problems, changing them
// (each change writes a token of its own into the second problem line) and
// deleting them, while stations are killed (SIGKILL) and restarted and
// backups and restores are run, and killed, at random moments. Afterwards:
//   - every file passes `kova-admin check`, and no document number is twice;
//   - no lost update: for a problem no station deleted, the changes that
//     were acknowledged (the form closed after F10) form one chain, each
//     based on the version the one before it stored, and the file holds the
//     last of them; a change that a killed station may or may not have
//     stored counts only where it must have (the chain goes on from it);
//   - every conflict shown: two acknowledged changes based on the same
//     version would be a change stored over another unseen; and a conflict
//     ("Changed By Another Station!") is shown only when another station
//     did store a change meanwhile;
//   - every acknowledged add is there with its token, unless deleted;
//   - a killed backup's hidden folder is gone after the next backup, and a
//     restore killed at random and run again leaves the backup whole.
//
// KOVA_STRESS_STATIONS (default 3) stations for KOVA_STRESS_SECONDS (default
// 40) seconds: the bounded run that every test run makes. The long run:
//   KOVA_STRESS_STATIONS=8 KOVA_STRESS_SECONDS=600 build-test/test_stress
// Every wait polls the screen with a time limit; nothing sleeps and hopes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/station.h"
#include "model/declarations.h"
#include "records/store.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// ------------------------------------------------------------ what happened

enum class Kind { add, change, remove };
enum class Outcome {
    acked,      // the form closed after the store: done
    conflict,   // "Changed By Another Station!": nothing stored
    in_doubt,   // the station was killed after the store was asked for
    aborted,    // the station was killed before that: nothing asked for
};

struct Op {
    int station = 0;
    Kind kind = Kind::change;
    long doc = 0;
    std::string base;    // the second problem line the form showed when it opened
    std::string token;   // what the change wrote there (an add: its first line)
    Outcome outcome = Outcome::aborted;
};

struct Figures {
    std::atomic<int> kills{0}, backups{0}, backups_killed{0}, restores_refused{0}, restores_killed{0};
};

class Journal {
public:
    void record(const Op& op) {
        std::lock_guard<std::mutex> g(m_);
        ops_.push_back(op);
        if (op.kind == Kind::add && op.outcome == Outcome::acked) live_.insert(op.doc);
        if (op.kind == Kind::remove && op.outcome == Outcome::acked) live_.erase(op.doc);
    }
    void known(long doc) {
        std::lock_guard<std::mutex> g(m_);
        live_.insert(doc);
    }
    // A document to work on: half the time one of the few every station
    // changes (where the conflicts are), else any known one; deletes take
    // none of the few.
    long pick(std::mt19937& rng, bool for_delete) {
        std::lock_guard<std::mutex> g(m_);
        if (!for_delete && std::uniform_int_distribution<int>(0, 1)(rng) == 0)
            return std::uniform_int_distribution<long>(1, kHot)(rng);
        std::vector<long> v;
        for (long d : live_)
            if (d > kHot) v.push_back(d);
        if (v.empty()) return kHot + 1;
        return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
    }
    std::vector<Op> ops() const {
        std::lock_guard<std::mutex> g(m_);
        return ops_;
    }
    static constexpr long kHot = 6;

private:
    mutable std::mutex m_;
    std::vector<Op> ops_;
    std::set<long> live_;
};

// ------------------------------------------------------------ a station

const std::string CHANGED = "Changed By Another Station!";
const std::string TABLE = "Show Problems by DOC Number";

// The problem form (window at screen row 2, column 7): its document number
// and its two problem lines.
struct FormView {
    long doc = 0;
    std::string line1, line2;
    bool ok = false;
};

// The text between the form's left inner frame and its right frame.
std::string inner(const std::string& row) {
    const std::string left = "\u2551\u2502";   // ║│
    const std::string right = "\u2551";        // ║
    auto a = row.find(left);
    if (a == std::string::npos) return {};
    a += left.size();
    auto b = row.find(right, a);
    return row.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

FormView read_form(const std::string& screen) {
    FormView f;
    f.doc = form_doc_number(screen);
    std::istringstream in(screen);
    std::string row, prev;
    bool after_problem = false;
    while (std::getline(in, row)) {
        if (after_problem) {
            f.line2 = trim(inner(row));
            f.ok = f.doc > 0;
            break;
        }
        std::string text = inner(row);
        auto p = text.find(" Problem : ");
        if (p != std::string::npos) {
            f.line1 = trim(text.substr(p + 11));
            after_problem = true;
        }
    }
    return f;
}

class StressStation {
public:
    StressStation(int id, std::string dir, Journal& journal, std::atomic<bool>& stop, unsigned seed)
        : id_(id), dir_(std::move(dir)), journal_(journal), stop_(stop), rng_(seed) {}

    // The station's life: started, killed and started again, until stop.
    void run() {
        while (!stop_ && !failed_) {
            if (!start()) break;
            while (!stop_ && !failed_ && !dead()) work_once();
        }
        if (!failed_ && t_ && !dead()) leave();
    }

    // Kills the program outright (as a crash or kill -9 would).
    bool kill_now() {
        if (!in_table_ || !t_) return false;
        pid_t pid = pid_;
        if (pid <= 0) return false;
        killed_ = true;
        // The pane's shell leads the process group the program is in.
        return ::kill(-pid, SIGKILL) == 0;
    }
    bool in_table() const { return in_table_; }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    int seq() const { return seq_; }

private:
    enum class Wait { ok, dead, timeout };

    std::string screen() const { return t_->capture(); }
    bool dead() const { return t_->display("#{pane_dead}") == "1"; }
    // How the program ended: its exit code as the pane's shell wrote it
    // down ("" while it runs or when it was killed).
    std::string how_it_ended() const {
        std::string code;
        Tmux::wait_until(
            [&] {
                std::ifstream(exit_file_) >> code;
                return !code.empty();
            },
            3000);
        return code.empty() ? "without an exit code (killed?)" : code;
    }

    // Polls the screen until pred holds; a station killed meanwhile is
    // reported as dead, one that took longer than the limit as a failure.
    Wait wait(const std::function<bool(const std::string&)>& pred, const std::string& what, int ms = 60000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        std::string first;
        for (int n = 0;; ++n) {
            std::string s = screen();
            if (pred(s)) return Wait::ok;
            if (n == 0) first = s;
            if (n % 4 == 0 && dead()) {
                if (pred(screen())) return Wait::ok;   // what was waited for was the end
                if (killed_) return Wait::dead;
                fail("the program ended by itself (" + how_it_ended() + ") while waiting for " + what +
                     "; the screen:\n" + s);
                return Wait::timeout;
            }
            if (Clock::now() > end) {
                fail("waited " + std::to_string(ms / 1000) + " s for " + what + "; the screen at first:\n" + first +
                     "\nand at last:\n" + s);
                return Wait::timeout;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    Wait wait_for(const std::string& text, int ms = 60000) {
        return wait([&](const std::string& s) { return s.find(text) != std::string::npos; }, "\"" + text + "\"", ms);
    }
    // The table with no form or question over it.
    Wait wait_table() {
        return wait(
            [](const std::string& s) {
                return s.find(TABLE) != std::string::npos && s.find("Record will be") == std::string::npos &&
                       s.find("Press Enter to Delete") == std::string::npos && s.find(CHANGED) == std::string::npos &&
                       s.find("Save Changes?") == std::string::npos && s.find("DOC     :") == std::string::npos;
            },
            "the table alone");
    }
    Wait wait_cursor(int col, int row) {
        const std::string want = std::to_string(col) + "," + std::to_string(row);
        return wait([&](const std::string&) { return t_->display("#{cursor_x},#{cursor_y}") == want; },
                    "the cursor at " + want);
    }

    void fail(const std::string& why) {
        if (failed_) return;
        failure_ = "station " + std::to_string(id_) + ": " + why;
        failed_ = true;
        stop_ = true;
    }

    bool start() {
        in_table_ = false;
        killed_ = false;
        // The pane's shell runs the program and writes its exit code down
        // (tmux does not always have it); the directory, the program and
        // the file are arguments of the fixed script, never part of it.
        exit_file_ = dir_ + "/../exit-" + std::to_string(id_) + "-" + std::to_string(++starts_);
        t_ = std::make_unique<Tmux>(std::vector<std::string>{
            "sh", "-c", "cd \"$1\" && \"$2\"; echo $? > \"$3.tmp\" && mv \"$3.tmp\" \"$3\"", "sh", dir_, KOVA,
            exit_file_});
        if (!t_->started()) {
            fail("tmux did not start");
            return false;
        }
        pid_ = std::atoi(t_->display("#{pane_pid}").c_str());
        if (wait_for("Press any key to continue") != Wait::ok) return !failed_;
        t_->keys({"Enter"});
        if (wait([](const std::string& s) {
                return s.find("Main Menu") != std::string::npos && s.find("Information") != std::string::npos;
            }, "the main menu") != Wait::ok)
            return !failed_;
        t_->keys({"Enter"});
        if (wait_for("Tasks - Vanilla") != Wait::ok) return !failed_;
        t_->keys({"Down", "Down", "Enter"});
        if (wait_table() != Wait::ok) return !failed_;
        in_table_ = true;
        return true;
    }

    void leave() {
        in_table_ = false;
        t_->keys({"Escape"});
        if (wait([](const std::string& s) { return s.find(TABLE) == std::string::npos; }, "the table to close") !=
            Wait::ok)
            return;
        t_->keys({"Escape"});
        if (wait([](const std::string& s) { return s.find("Tasks - Vanilla") == std::string::npos; },
                 "the data menu to close") != Wait::ok)
            return;
        t_->keys({"End", "Enter"});
        wait([&](const std::string&) { return dead(); }, "the program to end");
        const std::string status = how_it_ended();
        if (status != "0") fail("the program ended with " + status + "; the screen:\n" + screen());
    }

    std::string next_token(char kind) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%c%d-%05d", kind, id_, ++seq_);
        return buf;
    }

    // Ends an op whose station died: in doubt once the store was asked for.
    void died(Op& op, bool asked) {
        op.outcome = asked ? Outcome::in_doubt : Outcome::aborted;
        journal_.record(op);
        in_table_ = false;
    }

    // Opens a form on a document of the table by typing its number (the
    // table's locator) and pressing key; reads what the form shows. The key
    // goes once the locator shows the number, so that the locator back at
    // 0 with no form shown means the key was taken and no form came: the
    // record went (another station deleted it) between the bar's read and
    // the key. Then view.ok is false.
    Wait open_on(long doc, const std::string& key, const std::string& title, FormView& view) {
        static const std::regex locator("Locate +([0-9]+)<---");
        auto locator_shows = [](const std::string& s) {
            std::smatch m;
            return std::regex_search(s, m, locator) ? std::stol(m[1]) : -1L;
        };
        t_->type(std::to_string(doc));
        Wait w = wait([&](const std::string& s) { return locator_shows(s) == doc; },
                      "the locator to show " + std::to_string(doc));
        if (w != Wait::ok) return w;
        t_->keys({key});
        view = FormView{};
        return wait(
            [&](const std::string& s) {
                if (s.find(title) != std::string::npos) {
                    view = read_form(s);
                    return view.ok;
                }
                return locator_shows(s) == 0 && s.find("DOC     :") == std::string::npos;
            },
            "the form (" + title + ") on " + std::to_string(doc));
    }

    // Leaves a form that stored nothing, answering No to "Save Changes?".
    Wait abandon() {
        t_->keys({"F2"});
        Wait w = wait(
            [](const std::string& s) {
                return s.find("Save Changes?") != std::string::npos || s.find("DOC     :") == std::string::npos;
            },
            "the form to close or ask");
        if (w != Wait::ok) return w;
        if (screen().find("Save Changes?") != std::string::npos) {
            t_->keys({"Right"});
            t_->keys({"Enter"});
        }
        return wait_table();
    }

    void work_once() {
        int r = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (r < 25) add();
        else if (r < 90) change();
        else remove();
    }

    void change() {
        Op op;
        op.station = id_;
        op.kind = Kind::change;
        FormView view;
        Wait w = open_on(journal_.pick(rng_, false), "Enter", "Record will be Changed", view);
        if (w == Wait::dead) return died(op, false);
        if (w != Wait::ok || !view.ok) return;
        op.doc = view.doc;
        op.base = view.line2;
        if (view.line1.empty()) {
            // A number another station has reserved for its add (or one a
            // killed station left): its lookups are blank, leave it be.
            if (abandon() == Wait::dead) in_table_ = false;
            return;
        }
        op.token = next_token('S');
        // Number, date, priority, LAN, client, code, first line: the second line.
        t_->keys({"Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter"});
        w = wait_cursor(19, 11);
        if (w == Wait::dead) return died(op, false);
        if (w != Wait::ok) return;
        t_->keys({"C-Home"});
        t_->type(op.token);
        t_->keys({"F10"});
        w = wait(
            [](const std::string& s) {
                return s.find(CHANGED) != std::string::npos ||
                       (s.find(TABLE) != std::string::npos && s.find("DOC     :") == std::string::npos);
            },
            "the change to be stored or refused");
        if (w == Wait::dead) return died(op, true);
        if (w != Wait::ok) return;
        if (screen().find(CHANGED) != std::string::npos) {
            op.outcome = Outcome::conflict;
            journal_.record(op);
            if (abandon() == Wait::dead) in_table_ = false;
            return;
        }
        op.outcome = Outcome::acked;
        journal_.record(op);
    }

    void remove() {
        Op op;
        op.station = id_;
        op.kind = Kind::remove;
        FormView view;
        Wait w = open_on(journal_.pick(rng_, true), "DC", "Press Enter to Delete", view);
        if (w == Wait::dead) return died(op, false);
        if (w != Wait::ok || !view.ok) return;
        op.doc = view.doc;
        op.base = view.line2;
        if (op.doc <= Journal::kHot) {   // the locator found one of the few: leave it be
            t_->keys({"Escape"});
            if (wait_table() == Wait::dead) in_table_ = false;
            return;
        }
        t_->keys({"Enter"});
        w = wait(
            [](const std::string& s) {
                return s.find(CHANGED) != std::string::npos ||
                       (s.find(TABLE) != std::string::npos && s.find("DOC     :") == std::string::npos &&
                        s.find("Press Enter to Delete") == std::string::npos);
            },
            "the delete to be done or refused");
        if (w == Wait::dead) return died(op, true);
        if (w != Wait::ok) return;
        if (screen().find(CHANGED) != std::string::npos) {
            op.outcome = Outcome::conflict;
            journal_.record(op);
            t_->keys({"Escape"});
            if (wait_table() == Wait::dead) in_table_ = false;
            return;
        }
        op.outcome = Outcome::acked;
        journal_.record(op);
    }

    void add() {
        Op op;
        op.station = id_;
        op.kind = Kind::add;
        t_->keys({"IC"});
        FormView view;
        Wait w = wait(
            [&](const std::string& s) {
                if (s.find("Record will be Added") == std::string::npos) return false;
                view = read_form(s);
                return view.ok;
            },
            "the add form");
        if (w == Wait::dead) return died(op, false);
        if (w != Wait::ok) return;
        op.doc = view.doc;
        op.token = next_token('A');
        t_->keys({"Enter", "Enter"});   // the number, the date (the working date)
        t_->type("3");
        t_->keys({"Enter"});
        t_->type("101");
        t_->keys({"Enter"});
        t_->type("Tom Brennan");
        t_->keys({"Enter"});
        t_->type("LOG");
        w = wait_cursor(19, 10);   // the first problem line
        if (w == Wait::dead) return died(op, false);
        if (w != Wait::ok) return;
        t_->type(op.token);
        t_->keys({"M-a"});
        t_->type("Priya Raman");
        t_->keys({"F10"});
        w = wait(
            [](const std::string& s) {
                return s.find(TABLE) != std::string::npos && s.find("DOC     :") == std::string::npos;
            },
            "the add to be stored");
        if (w == Wait::dead) return died(op, true);
        if (w != Wait::ok) return;
        op.outcome = Outcome::acked;
        journal_.record(op);
    }

    const int id_;
    const std::string dir_;
    Journal& journal_;
    std::atomic<bool>& stop_;
    std::mt19937 rng_;
    std::unique_ptr<Tmux> t_;
    std::atomic<pid_t> pid_{0};
    std::atomic<bool> in_table_{false}, killed_{false}, failed_{false};
    std::string failure_;
    std::string exit_file_;
    int seq_ = 0, starts_ = 0;
};

// ------------------------------------------------------------ the run

struct Stress : ::testing::Test {
    std::string root, dir;
    void SetUp() override {
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        char t[] = "/tmp/kova-stress-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        root = t;
        dir = root + "/data";
        ASSERT_EQ(run_program({KOVA_ADMIN, "demo", dir}).status, 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // The problems as the file holds them: number -> (first, second line).
    std::multimap<long, std::pair<std::string, std::string>> problems_now() {
        std::multimap<long, std::pair<std::string, std::string>> out;
        set_data_directory(dir);
        DataFile& f = file(decl::TRA);
        f.open_shared();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        f.set();
        while (!f.eof()) {
            f.next();
            if (errorcode()) break;
            out.emplace(long{TRA.DOC_NUMBER}, std::make_pair(trim(TRA.PROBLEM.str()), trim(TRA.PROBLEM2.str())));
        }
        EXPECT_EQ(errorcode(), 0) << error_detail();
        CLRERR();
        f.close();
        set_data_directory("");
        return out;
    }
};

// The chain of changes of one problem that no station deleted: see the top.
void check_chain(long doc, const std::string& initial, const std::string& final_text, const std::vector<Op>& ops,
                 std::string& errors) {
    std::vector<const Op*> acked, doubt, conflicts;
    for (const Op& o : ops) {
        if (o.kind != Kind::change || o.doc != doc) continue;
        if (o.outcome == Outcome::acked) acked.push_back(&o);
        else if (o.outcome == Outcome::in_doubt) doubt.push_back(&o);
        else if (o.outcome == Outcome::conflict) conflicts.push_back(&o);
    }
    auto on = [](const std::vector<const Op*>& v, const std::string& base) {
        std::vector<const Op*> r;
        for (const Op* o : v)
            if (o->base == base) r.push_back(o);
        return r;
    };
    const std::string where = "problem " + std::to_string(doc) + ": ";
    std::set<const Op*> chain;
    std::set<std::string> stored_bases;   // versions another change was stored over
    std::string cur = initial;
    for (std::size_t steps = 0; steps <= acked.size() + doubt.size(); ++steps) {
        auto next = on(acked, cur);
        if (next.size() > 1) {
            errors += where + "lost update: " + next[0]->token + " (station " + std::to_string(next[0]->station) +
                      ") and " + next[1]->token + " (station " + std::to_string(next[1]->station) +
                      ") were both stored over \"" + cur + "\"\n";
            return;
        }
        const Op* step = next.empty() ? nullptr : next[0];
        if (!step) {
            // A change a killed station asked for counts when the chain goes
            // on from it, or when the file holds it.
            for (const Op* d : on(doubt, cur))
                if (!on(acked, d->token).empty() || d->token == final_text) step = d;
        }
        if (!step) break;
        chain.insert(step);
        stored_bases.insert(cur);
        cur = step->token;
    }
    if (cur != final_text)
        errors += where + "the file holds \"" + final_text + "\" but the last change stored was \"" + cur + "\"\n";
    for (const Op* o : acked)
        if (!chain.count(o))
            errors += where + "the acknowledged change " + o->token + " (station " + std::to_string(o->station) +
                      ") over \"" + o->base + "\" was lost\n";
    for (const Op* c : conflicts)
        if (!stored_bases.count(c->base))
            errors += where + "station " + std::to_string(c->station) + " was told \"" + CHANGED +
                      "\" for \"" + c->base + "\", but no change was stored over it\n";
}

TEST_F(Stress, StationsAddChangeAndDeleteWhileKillsBackupsAndRestoresHappen) {
    const int n_stations = setting("KOVA_STRESS_STATIONS", 3);
    const int seconds = setting("KOVA_STRESS_SECONDS", 40);
    Journal journal;
    Figures fig;
    // The versions the run starts from.
    std::map<long, std::string> initial;
    for (const auto& [doc, lines] : problems_now()) {
        initial[doc] = lines.second;
        journal.known(doc);
    }
    ASSERT_EQ(run_program({KOVA_ADMIN, "backup", dir}).status, 0);

    std::atomic<bool> stop{false};
    std::random_device seed;
    std::vector<std::unique_ptr<StressStation>> stations;
    for (int i = 1; i <= n_stations; ++i)
        stations.push_back(std::make_unique<StressStation>(i, dir, journal, stop, seed()));
    std::vector<std::thread> threads;
    for (auto& s : stations) threads.emplace_back([&s] { s->run(); });

    // Kills, backups and restores at random moments until the time is up.
    std::mt19937 rng(seed());
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::string chaos_errors;
    while (!stop && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1500, 4000)(rng)));
        if (stop) break;
        const int what = std::uniform_int_distribution<int>(0, 9)(rng);
        const auto micros = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500000)(rng));
        if (what < 4) {
            auto& s = stations[std::uniform_int_distribution<std::size_t>(0, stations.size() - 1)(rng)];
            if (s->kill_now()) ++fig.kills;
        } else if (what < 7) {
            if (what == 4) {
                run_killed_after({KOVA_ADMIN, "backup", dir}, micros);
                ++fig.backups_killed;
            } else {
                RunResult b = run_program({KOVA_ADMIN, "backup", dir});
                if (b.status != 0) chaos_errors += "a backup while the stations worked failed:\n" + b.out;
                ++fig.backups;
            }
        } else {
            // A station has the problem log open: the restore must refuse,
            // or be killed, and never change anything.
            if (!std::any_of(stations.begin(), stations.end(), [](auto& s) { return s->in_table(); })) continue;
            int status = what == 7 ? run_killed_after({KOVA_ADMIN, "restore", dir}, micros)
                                   : run_program({KOVA_ADMIN, "restore", dir}).status;
            if (status == 0) chaos_errors += "a restore went through while stations had the problem log open\n";
            if (status == 128 + SIGKILL) ++fig.restores_killed;
            else ++fig.restores_refused;
            if (fs::exists(dir + "/" + RESTORE_MARKER)) chaos_errors += "a refused restore left its marker\n";
        }
    }
    stop = true;
    for (auto& t : threads) t.join();
    for (auto& s : stations) EXPECT_FALSE(s->failed()) << s->failure();
    EXPECT_EQ(chaos_errors, "");
    if (HasFailure()) return;

    // The files are sound and no number is given twice.
    RunResult check = run_program({KOVA_ADMIN, "check", dir});
    EXPECT_EQ(check.status, 0) << check.out;
    const auto now = problems_now();
    std::map<long, int> times;
    for (const auto& [doc, lines] : now) ++times[doc];
    for (const auto& [doc, n] : times) EXPECT_EQ(n, 1) << "document number " << doc << " is there " << n << " times";

    // Lost updates and conflicts.
    const std::vector<Op> ops = journal.ops();
    std::set<long> touched_by_delete;
    for (const Op& o : ops)
        if (o.kind == Kind::remove && o.outcome != Outcome::aborted) touched_by_delete.insert(o.doc);
    std::string errors;
    std::map<long, std::string> add_token, add_initial;
    for (const Op& o : ops)
        if (o.kind == Kind::add && o.outcome == Outcome::acked) add_token[o.doc] = o.token;
    for (const auto& [doc, lines] : now) {
        if (touched_by_delete.count(doc)) continue;
        std::string start = initial.count(doc) ? initial[doc] : std::string();
        check_chain(doc, start, lines.second, ops, errors);
    }
    for (const auto& [doc, token] : add_token) {
        if (touched_by_delete.count(doc)) continue;
        auto it = now.find(doc);
        if (it == now.end()) errors += "the acknowledged add " + token + " (problem " + std::to_string(doc) + ") is gone\n";
        else if (it->second.first != token)
            errors += "problem " + std::to_string(doc) + " holds \"" + it->second.first + "\", not its add " + token + "\n";
    }
    for (const Op& o : ops)
        if (o.kind == Kind::remove && o.outcome == Outcome::acked && now.count(o.doc)) {
            // Only an add or a change of a record gone meanwhile (stored anew)
            // may bring a deleted number back.
            bool again = false;
            for (const Op& p : ops)
                if (p.doc == o.doc && (p.kind == Kind::add || p.kind == Kind::change) && p.outcome != Outcome::aborted &&
                    p.outcome != Outcome::conflict)
                    again = true;
            if (!again) errors += "problem " + std::to_string(o.doc) + " was deleted and is back\n";
        }
    EXPECT_EQ(errors, "");

    // A last backup leaves no unfinished folder behind; a restore killed at
    // random and run again leaves that backup whole.
    RunResult last = run_program({KOVA_ADMIN, "backup", dir});
    ASSERT_EQ(last.status, 0) << last.out;
    for (const auto& e : fs::directory_iterator(dir + "/BACKUP"))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left: " << e.path();
    for (int round = 0; round < 2; ++round) {
        run_killed_after({KOVA_ADMIN, "restore", dir},
                         std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400000)(rng)));
        RunResult again = run_program({KOVA_ADMIN, "restore", dir});
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(problems_now(), now);
        RunResult c = run_program({KOVA_ADMIN, "check", dir});
        EXPECT_EQ(c.status, 0) << c.out;
    }

    int counts[3][4] = {};
    for (const Op& o : ops) ++counts[static_cast<int>(o.kind)][static_cast<int>(o.outcome)];
    std::printf(
        "%d stations, %d s: %d adds, %d changes, %d deletes acknowledged; %d change and %d delete conflicts shown; "
        "%d in doubt, %d cut short by kills; %d stations killed; %d backups, %d killed; %d restores refused, %d "
        "killed; %zu problems at the end\n",
        n_stations, seconds, counts[0][0], counts[1][0], counts[2][0], counts[1][1], counts[2][1],
        counts[0][2] + counts[1][2] + counts[2][2], counts[0][3] + counts[1][3] + counts[2][3], fig.kills.load(),
        fig.backups.load(), fig.backups_killed.load(), fig.restores_refused.load(), fig.restores_killed.load(),
        now.size());
}

}  // namespace
}  // namespace kova::test
