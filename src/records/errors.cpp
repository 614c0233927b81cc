/*
 * Keeps the last error in three process-wide variables and maps codes to fixed texts. Each setter
 * writes code, detail and file together, so the explanation of an earlier error does not outlive
 * it. Work that may set another error can be bracketed by saved_error and restore_error.
 */
#include "records/errors.h"


#include <array>

namespace kova {

namespace {

int g_code = 0;
std::string g_detail;
std::string g_file;

// Index = code. 28 has no message.
constexpr std::array<std::string_view, 74> kTexts = {
    "",
    "INVALID FUNCTION NUMBER",
    "FILE NOT FOUND",
    "PATH NOT FOUND",
    "TOO MANY OPEN FILES",
    "ACCESS DENIED",
    "INVALID HANDLE",
    "MEMORY CORRUPTED",
    "INSUFFICIENT MEMORY",
    "INVALID MEMORY BLOCK ADDRESS",
    "INVALID ENVIRONMENT",
    "INVALID FORMAT",
    "INVALID ACCESS CODE",
    "INVALID DATA",
    "UNKNOWN DOS ERROR",
    "INVALID DRIVE",
    "CAN'T DELETE CURRENT DIRECTORY",
    "NOT SAME DEVICE",
    "NO MORE FILES",
    "MODULE NOT FOUND",
    "PROCEDURE OR FUNCTION NOT FOUND",
    "SUBSCRIPT OUT OF RANGE",
    "INCORRECT NUMBER OF PARAMETERS",
    "DEFINED AS FUNCTION IN BINARY MODULE",
    "DEFINED AS PROCEDURE IN BINARY MODULE",
    "EXTERNAL PARAMETER NOT PASSED",
    "FLOATING POINT EXCEPTION ERROR",
    "DATA FILE DOES NOT MATCH PROGRAM",
    "",
    "RETURN LOCATION WOULD BE OVERLAID",
    "ENTRY NOT FOUND",
    "ENTRY NOT AVAILABLE",
    "FILE IS ALREADY LOCKED",
    "RECORD NOT AVAILABLE",
    "END OF FILE",
    "RECORD NOT FOUND",
    "INVALID DATA FILE",
    "FILE NOT OPEN",
    "INVALID KEY FILE",
    "TOO MANY KEYS",
    "CREATES DUPLICATE KEY",
    "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA",
    "INVALID KEY DECLARATION",
    "RECORD IS ALREADY HELD",
    "INVALID PROGRAM FILE",
    "INVALID FILENAME",
    "KEY FILE MUST BE REBUILT",
    "INVALID RECORD DECLARATION",
    ".SYM FILE NOT FOUND",
    "UNABLE TO LOG TRANSACTION",
    "MISSING RETURN",
    "FILE ALREADY OPEN",
    " HAS COMPILE ERRORS",
    "INVALID DATA FILE FORMAT",
    "NO CREATE ATTRIBUTE",
    "FILE MUST BE SHARED",
    "KEY AND FILE MISMATCH",
    "EXTERNAL PARAMETER TYPE MISMATCH",
    "NO OPEN SCREEN",
    "LOGOUT ALREADY ACTIVE",
    "INVALID MEMO FILE",
    "EXTERNAL PARAMETER EXPECTED",
    "ASK/ACCEPT IN IDLE PROCEDURE",
    "EXCLUSIVE ACCESS REQUIRED",
    "SHARING VIOLATION",
    "UNABLE TO ROLLBACK TRANSACTION",
    "INVALID FILE EXTENSION",
    "FILE OPENED READ-ONLY",
    "VIRTUAL MEMORY ERROR",
    "NORMAL END OF PROGRAM",
    "USER ABORTED BY CONTROL BREAK",
    "CRITICAL ERROR ABORT",
    "RUN TIME HALT",
    "MEMO FILE NOT FOUND",
};

}  // namespace

int errorcode() { return g_code; }

// Clears the detail and file even when the code stays the same, so a bare code never carries an
// old explanation.
void set_error(int code) {
    g_code = code;
    g_detail.clear();
    g_file.clear();
}

// Because detail arrives by value, text copied from error_detail() is complete before g_detail is
// overwritten.
void set_error(int code, std::string detail) {
    g_code = code;
    g_detail = std::move(detail);
    g_file.clear();
}

void set_error(int code, std::string detail, std::string file) {
    g_code = code;
    g_detail = std::move(detail);
    g_file = std::move(file);
}

void CLRERR() { set_error(0); }

// Negative codes are caught before the cast, which would turn them into huge indexes. Codes 0 to
// 73 index the table; 28 gives an empty text just as 0 does, so an empty text does not prove
// success.
std::string_view error_text(int code) {
    if (code < 0 || code >= static_cast<int>(kTexts.size())) return "UNKNOWN ERROR";
    return kTexts[static_cast<std::size_t>(code)];
}

// The view points into g_detail, so it holds only until the error is next set or restored; copy it
// to keep it longer.
std::string_view error_detail() { return g_detail; }
std::string_view error_file() { return g_file; }

// Copies the strings, so later errors leave the saved state as it was.
ErrorState saved_error() { return {g_code, g_detail, g_file}; }
void restore_error(ErrorState e) {
    g_code = e.code;
    g_detail = std::move(e.detail);
    g_file = std::move(e.file);
}

}  // namespace kova
