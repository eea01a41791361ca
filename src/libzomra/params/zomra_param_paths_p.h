#pragma once
// Helpers shared by the sources of the project path functions; not part of
// their interface.

#include <QString>

namespace zomra::paths_detail {

// dir + rest, or a null string when dir is empty: a directory of an
// undefined parameter set is empty, and so is everything below it.
inline QString under(const QString& dir, const QString& rest)
{
    return dir.isEmpty() ? QString() : dir + rest;
}

// name as one path component: each "/" becomes "_", and a name that is "."
// or ".." becomes "_" or "__", so a name taken from project data cannot
// climb out of (or stand for) the directory it is placed in. Any other name,
// the empty one included, is returned unchanged.
inline QString safeComponent(const QString& name)
{
    QString out = name;
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.fill(QLatin1Char('_'));
    return out;
}

} // namespace zomra::paths_detail
