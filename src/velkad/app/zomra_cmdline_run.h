#pragma once
// The batch face of the program: creates or loads the project named on the
// command line, applies templates and overrides, saves, and runs the
// requested steps in the Qt event loop with Ctrl+C turned into an orderly
// stop. Returns the process exit status: 0 success, 1 failure, 2 cancelled.

namespace zomra {

class Arguments;
class ZomraApplication;

// Needs a QCoreApplication; runs on its thread.
int runCmdLine(const Arguments& arguments);
int runCmdLine(ZomraApplication& application, const Arguments& arguments);

} // namespace zomra
