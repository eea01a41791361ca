#pragma once
// Internals of the result-file functions, exposed for their tests only.

#include "libzomra/params/zomra_result_files.h"

#include <QString>

namespace zomra::result_files_detail {

// hasLatestFormat against the schemas of the directory xsdDir (without a
// final "/") instead of getCurrentXsdPath().
bool hasLatestFormatIn(const QString& xsdDir, const QString& path, ZrdFileType type);

} // namespace zomra::result_files_detail
