// The query by example's searches as the benchmarks run them: criteria made
// from a short list, and a search run to its end over TRACK.dat (open).
#pragma once
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/declarations.h"
#include "problems/qbe.h"

#include "problem_log.h"

namespace kova::bench {

// One criterion: the field's criteria number, the match type, the value (a
// text, or a number) and the upper limit of a range.
struct QbeCriterion {
    int number;
    SHORT type;
    std::string text;
    LONG value, upper;
};

inline qbe::Criteria criteria_of(const std::vector<QbeCriterion>& cs) {
    TRA_Record rec;
    qbe::MatchTypes types{};
    qbe::UpperLimits uppers;
    for (const QbeCriterion& c : cs) {
        const qbe::Field& f = qbe::field(c.number);
        char* at = reinterpret_cast<char*>(&rec) + f.offset;
        if (f.is_long) {
            std::memcpy(at, &c.value, sizeof c.value);
        } else {
            std::string t = c.text;
            t.resize(f.length, ' ');
            std::memcpy(at, t.data(), f.length);
        }
        types[static_cast<std::size_t>(c.number)] = c.type;
        if (c.type == qbe::type::inside) uppers.add({static_cast<SHORT>(c.number), {}, static_cast<double>(c.upper)});
    }
    return qbe::Criteria(rec, std::string(decl::TRA.memo_size, ' '), types, uppers);
}

struct QbeRun {
    double seconds = 0;
    LONG read = 0, found = 0;
    bool stopped = false;
};

// The search of the criteria to its end, in the order the query by example
// chooses, with or without the search line on row 25 (a screen handler must
// be in use).
inline QbeRun search(const qbe::Criteria& c, bool with_line) {
    QbeRun r;
    std::optional<qbe::SearchLine> line;
    if (with_line) line.emplace();
    const double t0 = now_seconds();
    qbe::Search s(c, qbe::choose_order(c, false), line ? &*line : nullptr);
    while (s.next()) {
    }
    r.seconds = now_seconds() - t0;
    r.read = s.read();
    r.found = s.found();
    r.stopped = s.stopped();
    return r;
}

}  // namespace kova::bench
