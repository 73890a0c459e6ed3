// What --check runs beside the pass: the lexer, a stage of the backup's
// stream, and the report, which the pass tells what it meets and which
// reads the lexer's records. The pass itself runs as in a patch, into
// nowhere.
#pragma once

#include "check/backup_lexer.h"
#include "check/check_report.h"

struct preflight {
  backup_lexer lexer;
  check_report report;

  preflight() {
    report.records = &lexer.records;
    report.lexer = &lexer;
  }
  preflight(const preflight&) = delete;
  preflight& operator=(const preflight&) = delete;
};
