// What the search mode of the query by example shares with the problem form
// inside the problem log (not for other subsystems).
#pragma once
#include "forms/form.h"
#include "problems/problems.h"

namespace kova {

// SHODOCU's screen as a form: its screen strings (the message slot, the
// looked-up values shown at every pass), its hot keys and its locations;
// no files of its own and no checks. The search mode completes it.
forms::FormPlan shodocu_form_plan();

// The search mode of SHODOCU (ACTION 8), its four files open (qbe.cpp).
void search_mode(SearchTagValue tag_value);

}  // namespace kova
