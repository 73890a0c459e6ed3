// The report of --check as one JSON object; the manual page names its
// fields.
#pragma once

#include <string>
#include <string_view>

#include "check/check_report.h"

std::string check_report_json(const check_report& r, const patch_verdict& v, std::string_view backup_name);

// What a line stands inside, as the JSON fields name it ("nothing" among
// statements).
std::string_view inside_name(sql_inside what);

// Text as a JSON string, with bytes that are not UTF-8 as U+FFFD.
std::string json_string(std::string_view text);
