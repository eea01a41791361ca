#pragma once
// The HTML page of the licence notices of the libraries the program relies
// on, as the about dialog shows it.
//
// A notices folder holds one pair of files per library with the same base
// name: "<id>.xml" (root element `license` with `name`, `website` and an
// optional `info` that is not shown) and "<id>.txt" (the licence text,
// UTF-8). The layout folder holds "header.html" (arguments: the caption of
// the website links, of a closed and of an open notice's toggle link) and
// "template.html" (arguments: library name, website address, licence text).
//
// Needs no display: the dialog calls it with its resource folders, tests
// with folders of their own.

#include <QString>

namespace zomra {

// The whole page: the filled header, the heading, then one notice per ".xml"
// file of `dataFolder` (the extension compared with its case; files listed by
// name without regard to case). A notice whose files cannot be opened shows
// "License not found: " and the path, one whose XML has no `license` element
// "License malformatted: " and the path, in its place. A missing layout file
// counts as an empty template. Names, addresses, licence texts and paths are
// HTML-escaped.
QString licenseNoticesHtml(const QString& dataFolder, const QString& layoutFolder);

} // namespace zomra
