#pragma once
// The failure of a processing stage whose implementation this build lacks.

namespace zomra {

// Records failure 1 with the text "<what> is not available in this build.",
// logs its message at error level and returns false.
bool failStageNotBuilt(const char* what);

} // namespace zomra
