#pragma once
// Built-in template files that OGR's CAD writers need beside their output:
// the header and trailer of a DXF drawing (the "HEADER" and "TRAILER"
// creation options of the DXF driver) and the seed design file of a DGN
// (the "SEED" creation option of the DGN driver).
//
// The DXF templates describe an empty AutoCAD 2000 (AC1015) drawing:
// - header: sections HEADER, CLASSES, TABLES (viewport, line types
//   ByBlock/ByLayer/Continuous, layer "0" as the first layer record, text
//   style and dimension style "Standard", application id, block records of
//   model and paper space) and BLOCKS, then the opening of ENTITIES;
// - trailer: the end of ENTITIES, the OBJECTS section (root dictionary,
//   groups, layouts "Model" and "Layout1", multi-line style, plot style
//   placeholder) and EOF.
// Header and trailer written one after the other form a valid empty drawing.
// Their handles are below the header's $HANDSEED (0x30).
//
// The DGN seed is an empty 3D MicroStation-v7-style design file of 2048
// bytes: the 1536-byte type 9 control element (units m / mm, 1000 sub-units
// per master unit, 1 positional unit per sub-unit, global origin 0), the end
// of design marker 0xFFFF and zero padding.
//
// Every function writes a whole new file at `path`, replacing what is there,
// and returns whether the write succeeded; none logs. Reentrant.

#include <QByteArray>
#include <QString>

namespace zomra {
namespace io {

// The DXF header template. `metric` declares metres ($INSUNITS 6,
// $MEASUREMENT 1) or feet ($INSUNITS 2, $MEASUREMENT 0); $LUNITS takes the
// value of $INSUNITS. Written as UTF-8 text through file::writeText.
bool writeDXFHeader(const QString& path, bool metric);

// The DXF trailer template (written through file::writeText).
bool writeDXFTrailer(const QString& path);

// The 2048-byte DGN seed file, written through file::openStdFstream in
// binary mode; true when the file opened and all bytes were written.
bool writeDGNSeed(const QString& path);

// The texts and bytes the functions above write.
QString dxfHeaderTemplate(bool metric);
QString dxfTrailerTemplate();
QByteArray dgnSeed();

} // namespace io
} // namespace zomra
