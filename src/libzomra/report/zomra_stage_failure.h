#pragma once
// The failure of a processing stage: failure 1 with its text, logged.

class QString;

namespace zomra {

// Records failure 1 with `text`, logs its message at error level and
// returns false.
bool failStage(const QString& text);

// Records failure 1 with the text "<what> is not available in this build.",
// logs its message at error level and returns false.
bool failStageNotBuilt(const char* what);

} // namespace zomra
