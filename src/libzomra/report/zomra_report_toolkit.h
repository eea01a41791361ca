#pragma once
// Small writers shared by the report sections.

#include <QString>

namespace zomra::report {

// Rewrites the report at `reportPath` with the lines between the whole-line
// markers `start` and `end` replaced by `section`, through `tempPath`. False
// when either file cannot be opened or the report cannot be replaced.
bool replaceSection(const QString& reportPath, const QString& tempPath, const QString& section,
                    const QString& start, const QString& end);

} // namespace zomra::report
