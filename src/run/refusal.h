// What the run refuses before anything is written, as faults of their own
// (streams/fault.h), worded here.
#pragma once

#include <cstdint>
#include <string>

#include "streams/fault.h"

enum class refusal : std::uint8_t {
  terminal_input,          // "-" as the backup with standard input on a terminal
  output_is_backup,        // standard output is the backup: writing into it would change it
  error_is_backup,         // standard error is
  same_name,               // NEW is BACKUP, by the same name (`name`)
  same_file,               // NEW is BACKUP under another name (`name`: the backup's)
  compressed_to_terminal,  // a compressed new file onto a terminal
};

fault refused(refusal why, std::string name = {});
