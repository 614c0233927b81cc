// The documentation names real code: the procedure index of ARCHITECTURE.md
// points at the file that defines each procedure, and every source path the
// README and docs/ name exists. A file moved, a procedure renamed or a new
// definition of one the index says has none fails here instead of leaving the
// docs quietly wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kova::test {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir{KOVA_SOURCE_DIR};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool ident_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A line that declares or defines `name` as a function at file or namespace
// scope: it starts in the first column with a type, and `name(` follows with
// no `;` or `(` before it (so a call inside a body, indented, or a comment
// does not count).
bool declares(const std::string& line, const std::string& name) {
    if (line.empty() || !(ident_char(line[0]) && !(line[0] >= '0' && line[0] <= '9'))) return false;
    const std::string wanted = name + "(";
    for (std::size_t at = line.find(wanted); at != std::string::npos; at = line.find(wanted, at + 1)) {
        if (at == 0 || ident_char(line[at - 1])) continue;
        const std::string before = line.substr(0, at);
        if (before.find_first_of(";(") == std::string::npos) return true;
    }
    return false;
}

bool file_declares(const fs::path& path, const std::string& name) {
    for (const std::string& line : lines_of(read_text(path)))
        if (declares(line, name)) return true;
    return false;
}

std::vector<fs::path> source_files() {
    std::vector<fs::path> files;
    for (const char* top : {"src", "tools"})
        for (const auto& e : fs::recursive_directory_iterator(source_dir / top))
            if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h"))
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The cells of a markdown table row, trimmed.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::size_t start = row.find('|');
    while (start != std::string::npos) {
        const std::size_t end = row.find('|', start + 1);
        if (end == std::string::npos) break;
        std::string cell = row.substr(start + 1, end - start - 1);
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        out.push_back(first == std::string::npos ? std::string{} : cell.substr(first, last - first + 1));
        start = end;
    }
    return out;
}

bool one_code_span(const std::string& cell) {
    return cell.size() > 2 && cell.front() == '`' && cell.back() == '`' &&
           cell.find('`', 1) == cell.size() - 1;
}

struct IndexRow {
    std::string name;
    std::string file;   // empty: the procedure has no definition of its own
    std::string cell;
};

// The rows of the table under "## Procedure index".
std::vector<IndexRow> procedure_index() {
    std::vector<IndexRow> rows;
    bool inside = false;
    for (const std::string& line : lines_of(read_text(source_dir / "docs" / "ARCHITECTURE.md"))) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## Procedure index";
            continue;
        }
        if (!inside || line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> c = cells(line);
        if (c.size() != 2 || !one_code_span(c[0])) {
            ADD_FAILURE() << "an index row that is not | `NAME` | file |: " << line;
            continue;
        }
        IndexRow row{c[0].substr(1, c[0].size() - 2), {}, c[1]};
        if (one_code_span(c[1])) row.file = c[1].substr(1, c[1].size() - 2);
        rows.push_back(row);
    }
    return rows;
}

TEST(ProcedureIndex, EachFileNamedDefinesItsProcedure) {
    const std::vector<IndexRow> rows = procedure_index();
    ASSERT_FALSE(rows.empty()) << "no table under \"## Procedure index\" in docs/ARCHITECTURE.md";
    for (const IndexRow& row : rows) {
        if (row.file.empty()) continue;
        SCOPED_TRACE(row.name + " -> " + row.file);
        const fs::path path = source_dir / row.file;
        if (!fs::is_regular_file(path)) {
            ADD_FAILURE() << row.file << " does not exist";
            continue;
        }
        EXPECT_TRUE(file_declares(path, row.name)) << row.file << " does not define " << row.name;
    }
}

TEST(ProcedureIndex, ProceduresWithoutAFileAreDefinedNowhere) {
    const std::vector<fs::path> files = source_files();
    for (const IndexRow& row : procedure_index()) {
        if (!row.file.empty()) continue;
        for (const fs::path& path : files)
            EXPECT_FALSE(file_declares(path, row.name))
                << row.name << " is defined in " << fs::relative(path, source_dir).string()
                << ": the index still says \"" << row.cell << "\"";
    }
}

TEST(ProcedureIndex, SortedByNameWithEachNameOnce) {
    const std::vector<IndexRow> rows = procedure_index();
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].name, rows[i].name) << "out of order or repeated at " << rows[i].name;
}

// The declaration test itself, on the shapes the sources use.
TEST(ProcedureIndex, DeclarationLinesAreToldFromUses) {
    struct Case {
        const char* line;
        const char* name;
        bool declares;
    };
    const std::vector<Case> cases = {
        {"void OPEN_(DataFile& file, BYTE& open_flag,", "OPEN_", true},
        {"Str<1> ABORTEDITYN_() {", "ABORTEDITYN_", true},
        {"inline void RVSTAG_(SHORT list, LONG record, std::string_view value) {", "RVSTAG_", true},
        {"LONG CALENDAR_(LONG* date, int from_field);", "CALENDAR_", true},
        {"    CLOSE_(file(TRA), FILEOPEN_TRA, here);", "CLOSE_", false},
        {"// OPEN_(file(TRA), FILEOPEN_TRA, here, TRA, \"TRACK\");", "OPEN_", false},
        {"void SETTAG_(SHORT list, LONG record, const Str<5>& value) {", "TAG_", false},
        {"void M_D() { run_menu(data_menu()); }", "M_", false},
        {"void FIXFILE__(std::string_view name_in) {", "FIXFILE_", false},
        {"if (GETDEVICE_(mode, copies) == 1)", "GETDEVICE_", false},
    };
    for (const Case& c : cases) EXPECT_EQ(declares(c.line, c.name), c.declares) << c.line;
}

// Every path of the repository that README.md or a file of docs/ names in
// backticks exists: `src/...`, `tests/...`, `tools/...`, `bench/...`,
// `docs/...`, `data/...`, `scripts/...`, and a layer-relative `screen/cells.*`
// or `reports/layouts.cpp` under src/ (a `*` stands for any rest of the name).
TEST(DocsTree, EveryPathTheDocsNameExists) {
    std::set<std::string> tops = {"src", "tests", "tools", "bench", "docs", "data", "scripts"};
    std::set<std::string> layers;
    for (const auto& e : fs::directory_iterator(source_dir / "src"))
        if (e.is_directory()) layers.insert(e.path().filename().string());

    auto exists = [](const fs::path& path, bool glob) {
        if (!glob) return fs::exists(path);
        const fs::path dir = path.parent_path();
        const std::string prefix = path.filename().string();
        if (!fs::is_directory(dir)) return false;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
        return false;
    };

    std::vector<fs::path> docs = {source_dir / "README.md"};
    for (const auto& e : fs::directory_iterator(source_dir / "docs"))
        if (e.path().extension() == ".md") docs.push_back(e.path());
    std::size_t checked = 0;
    for (const fs::path& doc : docs) {
        const std::string text = read_text(doc);
        for (std::size_t open = text.find('`'); open != std::string::npos;) {
            const std::size_t close = text.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string span = text.substr(open + 1, close - open - 1);
            open = text.find('`', close + 1);
            if (span.find_first_of(" \n=<>$") != std::string::npos) continue;
            const std::size_t slash = span.find('/');
            if (slash == std::string::npos || slash == 0) continue;
            const std::string first = span.substr(0, slash);
            fs::path path;
            if (tops.count(first)) path = source_dir / span;
            else if (layers.count(first)) path = source_dir / "src" / span;
            else continue;
            std::string p = path.string();
            const bool glob = p.find('*') != std::string::npos;
            if (glob) p = p.substr(0, p.find('*'));
            ++checked;
            EXPECT_TRUE(exists(p, glob)) << doc.filename().string() << " names `" << span << "`, which does not exist";
        }
    }
    EXPECT_GT(checked, 0u);
}

// The table of the screen handler's parts in ARCHITECTURE.md: each class it
// names is declared in one of the files of its row (`screen/cells.*` stands
// for cells.h and cells.cpp under src/).
TEST(DocsTree, EachClassOfTheHandlerPartsIsInItsFiles) {
    bool inside = false;
    std::size_t rows = 0;
    for (const std::string& line : lines_of(read_text(source_dir / "docs" / "ARCHITECTURE.md"))) {
        if (line.rfind("## ", 0) == 0) inside = false;
        if (line == "| file | class | holds |") inside = true;
        if (!inside || line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> c = cells(line);
        ASSERT_GE(c.size(), 2u) << line;
        std::vector<std::string> texts;
        for (std::size_t at = c[0].find('`'); at != std::string::npos; at = c[0].find('`', at + 1)) {
            const std::size_t end = c[0].find('`', at + 1);
            std::string span = c[0].substr(at + 1, end - at - 1);
            at = end;
            const bool glob = !span.empty() && span.back() == '*';
            if (glob) span.pop_back();
            for (const char* ext : {"", "h", "cpp"}) {
                if (glob == (*ext == '\0')) continue;
                const fs::path path = source_dir / "src" / (span + ext);
                if (fs::is_regular_file(path)) texts.push_back(read_text(path));
            }
        }
        ASSERT_FALSE(texts.empty()) << "no file of " << c[0] << " exists";
        for (std::size_t at = c[1].find('`'); at != std::string::npos; at = c[1].find('`', at + 1)) {
            const std::size_t end = c[1].find('`', at + 1);
            const std::string cls = c[1].substr(at + 1, end - at - 1);
            at = end;
            const bool found = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                for (const char* kw : {"class ", "struct "})
                    for (const char* tail : {" ", " {", ";", "\n", " :", " final"})
                        if (t.find(kw + cls + tail) != std::string::npos) return true;
                return false;
            });
            EXPECT_TRUE(found) << "`" << cls << "` is declared in no file of " << c[0];
        }
        ++rows;
    }
    EXPECT_GT(rows, 0u) << "no table | file | class | holds | in docs/ARCHITECTURE.md";
}

// The layers table of ARCHITECTURE.md says what each folder of src/ may use;
// the build links each layer's library to the layers below it. The two agree:
// the layers a row names, with all they use in turn, are the layers its
// library reaches through kova_layer() in CMakeLists.txt ("everything" is
// every other layer).
TEST(DocsTree, TheLayersTableAgreesWithTheBuild) {
    std::map<std::string, std::string> dir_of;                 // kova_records -> records
    std::map<std::string, std::vector<std::string>> links;     // records -> {platform}
    std::vector<std::pair<std::string, std::vector<std::string>>> declared;
    for (const std::string& line : lines_of(read_text(source_dir / "CMakeLists.txt"))) {
        if (line.rfind("kova_layer(", 0) != 0) continue;
        std::istringstream words(line.substr(11, line.find(')') - 11));
        std::string target, dir;
        words >> target >> dir;
        dir_of[target] = dir;
        std::vector<std::string> deps;
        for (std::string w; words >> w;) deps.push_back(w);
        declared.emplace_back(dir, deps);
    }
    for (const auto& [dir, deps] : declared)
        for (const std::string& d : deps)
            if (dir_of.count(d)) links[dir].push_back(dir_of[d]);
    ASSERT_GT(declared.size(), 5u) << "no kova_layer() lines in CMakeLists.txt";

    std::function<void(const std::string&, std::set<std::string>&)> reach =
        [&](const std::string& dir, std::set<std::string>& out) {
            for (const std::string& d : links[dir])
                if (out.insert(d).second) reach(d, out);
        };

    std::size_t rows = 0;
    for (const std::string& line : lines_of(read_text(source_dir / "docs" / "ARCHITECTURE.md"))) {
        if (line.rfind("| `src/", 0) != 0) continue;
        const std::vector<std::string> c = cells(line);
        if (c.size() != 3 || c[0].back() != '`' || c[0][c[0].size() - 2] != '/') continue;
        const std::string dir = c[0].substr(5, c[0].size() - 7);
        if (std::none_of(declared.begin(), declared.end(), [&](const auto& d) { return d.first == dir; })) continue;
        SCOPED_TRACE(dir);
        std::set<std::string> built;
        reach(dir, built);
        std::set<std::string> documented;
        if (c[2].find("everything") != std::string::npos) {
            for (const auto& d : declared)
                if (d.first != dir) documented.insert(d.first);
        } else {
            std::string word;
            for (char ch : c[2] + " ") {
                if (ident_char(ch)) {
                    word += ch;
                    continue;
                }
                if (std::any_of(declared.begin(), declared.end(), [&](const auto& d) { return d.first == word; })) {
                    documented.insert(word);
                    reach(word, documented);
                }
                word.clear();
            }
        }
        EXPECT_EQ(documented, built) << "the row says \"" << c[2] << "\"";
        ++rows;
    }
    EXPECT_EQ(rows, declared.size()) << "a layer of CMakeLists.txt has no row in the layers table";
}

// Each folder of src/ is described in README's layout table and in the layers
// table of ARCHITECTURE.md.
TEST(DocsTree, EverySourceFolderIsDescribed) {
    const std::map<std::string, std::string> docs = {
        {"README.md", read_text(source_dir / "README.md")},
        {"docs/ARCHITECTURE.md", read_text(source_dir / "docs" / "ARCHITECTURE.md")},
    };
    for (const auto& e : fs::directory_iterator(source_dir / "src")) {
        if (!e.is_directory()) continue;
        const std::string folder = "`src/" + e.path().filename().string() + "/`";
        for (const auto& [name, text] : docs) {
            bool in_table = false;
            for (const std::string& line : lines_of(text))
                if (line.rfind("| ", 0) == 0 && line.find(folder) != std::string::npos) in_table = true;
            EXPECT_TRUE(in_table) << name << " has no table row for " << folder;
        }
    }
}

}  // namespace
}  // namespace kova::test
