// The report of --check in words: one line for each thing found, in the
// order of the backup, then the verdict a patch would give and its exit
// status, and what a restore of the new file would meet.
#pragma once

#include <string>

#include "check/check_report.h"

std::string check_report_text(const check_report& r, const patch_verdict& v);

// A line of the backup as a person can read it: control bytes escaped.
std::string shown(std::string_view text);

// Where a trigger line or a mark stands, in words ("a string constant that
// begins on line 12"); empty among statements.
std::string inside_words(const where_met& m);
