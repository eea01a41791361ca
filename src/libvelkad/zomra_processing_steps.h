#pragma once
// The processing steps as the command line and the GUI start them, on a
// worker thread of theirs. Each prints the parameters, records the step's
// usage values, runs the step and logs its closing line. Nothing thrown
// inside a step leaves these functions: it becomes a recorded failure.

#include <functional>
#include <vector>

namespace zomra {
class Param;
}

namespace processing {

void printParams(zomra::Param& param);
void setNumThreads(zomra::Param& param);

bool doInitial();
bool doDense();
bool doOrtho();
// Merges the projects of the parameter service's result-file list into the
// open project. A listed project that cannot be loaded fails the merge.
bool doMerge(bool flag);

// The entry points the step functions call; tests replace them.
struct EntryPoints {
    std::function<bool()> initial;
    std::function<bool()> dense;
    std::function<bool()> ortho;
    std::function<bool(std::vector<zomra::Param>&, bool)> merge;
};
EntryPoints& entryPoints();

} // namespace processing
