// One run of zelk-run: sets up surface, world and job as the desktop's run control does,
// steps the job until the program ends or a bound stops it, and writes the requested files.
#pragma once

#include <ostream>

#include "runtime/headless/run_options.h"

namespace zelk {

// out receives the program's text lines (unless quiet), err the messages of zelk-run.
ExitStatus RunHeadless(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zelk
