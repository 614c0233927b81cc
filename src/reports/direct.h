// DIRECT: where the report writer's reports are sent. The report catalogue
// asks it when it opens; the answer is the letter in REPORT_DEVICE
// (forms/settings.h): "P" printer, "F" file, "S" screen. Any letter typed is
// kept, in capitals.
//
// A form over global variables: ACTION 0 on completion, unchanged when left
// with Esc; a search request (ACTION 8) is answered "This form doesn't
// support searches!".
#pragma once
#include "screen/definition.h"

namespace kova {

void DIRECT();
const screen::ScreenDef& direct_screen();

}  // namespace kova
