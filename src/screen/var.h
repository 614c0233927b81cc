// A reference to a program variable that a screen field shows or edits: a
// fixed-width Str<N> (or any blank-padded char buffer), a std::string, or a
// LONG, SHORT, BYTE or double.
//
// Numbers are read and written with memcpy, so a Var may point into a packed
// record image. For a record field pass its address (Var(&TRA.DOC_NUMBER)):
// binding a reference to a misaligned packed member is undefined behaviour.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova::screen {

class Var {
public:
    enum class Kind : uint8_t { none, fixed, string, i32, i16, u8, real };

    constexpr Var() = default;
    template <std::size_t N>
    Var(Str<N>& s) : kind_(Kind::fixed), p_(s.data()), n_(N) {}  // NOLINT: implicit on purpose
    template <std::size_t N>
    Var(Str<N>* s) : kind_(Kind::fixed), p_(s->data()), n_(N) {}  // NOLINT
    Var(char* buf, std::size_t n) : kind_(Kind::fixed), p_(buf), n_(n) {}
    Var(std::string& s) : kind_(Kind::string), p_(&s) {}           // NOLINT
    Var(std::string* s) : kind_(Kind::string), p_(s) {}            // NOLINT
    Var(LONG* v) : kind_(Kind::i32), p_(v) {}                       // NOLINT
    Var(SHORT* v) : kind_(Kind::i16), p_(v) {}                      // NOLINT
    Var(BYTE* v) : kind_(Kind::u8), p_(v) {}                        // NOLINT
    Var(double* v) : kind_(Kind::real), p_(v) {}                    // NOLINT
    // Aligned numbers (globals, locals) may also be passed by reference.
    Var(LONG& v) : Var(&v) {}                                       // NOLINT
    Var(SHORT& v) : Var(&v) {}                                      // NOLINT
    Var(BYTE& v) : Var(&v) {}                                       // NOLINT
    Var(double& v) : Var(&v) {}                                     // NOLINT

    Kind kind() const { return kind_; }
    bool none() const { return kind_ == Kind::none; }
    bool is_text() const { return kind_ == Kind::fixed || kind_ == Kind::string; }
    bool is_number() const { return !none() && !is_text(); }

    // Characters the variable holds: N for a fixed buffer, npos for a
    // std::string, 0 for numbers and none.
    std::size_t capacity() const;

    // Text variables: the content (a fixed buffer at its full width, blanks
    // included). Numbers: their decimal text. none: empty.
    std::string text() const;
    // Numbers: the value. Text variables: the number the text begins with
    // (after blanks), else 0.
    double number() const;

    // Text variables take the text (fixed: cut or blank-padded to N).
    // Numbers take the number the text begins with.
    void set_text(std::string_view s) const;
    // Numbers take the value, truncated toward zero and clamped to the type's
    // range; text variables take its decimal text.
    void set_number(double v) const;
    // Whether set_number(v) keeps v as it is: within the range of an integer
    // variable (which set_number would clamp to), and whole there.
    bool holds(double v) const;
    // Blank or zero.
    void clear() const;

    bool same(const Var& o) const { return kind_ == o.kind_ && p_ == o.p_; }

private:
    Kind kind_ = Kind::none;
    void* p_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace kova::screen
