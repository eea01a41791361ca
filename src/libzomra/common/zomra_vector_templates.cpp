#include "libzomra/common/zomra_vector_templates.h"

#include <zomra/file/File.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>

namespace zomra {
namespace io {
namespace {

// One DXF group: its code and its value line.
struct Group {
    int code;
    const char* value;
};

// Appends groups in the usual layout: the code right-aligned in three
// columns on one line, the value on the next.
void put(QString& out, std::initializer_list<Group> groups)
{
    for (const Group& g : groups) {
        out += QString::number(g.code).rightJustified(3, ' ');
        out += '\n';
        out += QLatin1String(g.value);
        out += '\n';
    }
}

// The opening of a symbol table with `count` records.
void beginTable(QString& out, const char* name, const char* handle, const char* count)
{
    put(out, {{0, "TABLE"}, {2, name}, {5, handle}, {330, "0"}, {100, "AcDbSymbolTable"}, {70, count}});
}

void endTable(QString& out) { put(out, {{0, "ENDTAB"}}); }

// Plot settings and layout data shared by the two layouts of the trailer.
void layout(QString& out, const char* handle, const char* name, const char* flags, const char* plotType,
            const char* tabOrder, const char* blockRecord)
{
    put(out, {{0, "LAYOUT"}, {5, handle}, {102, "{ACAD_REACTORS"}, {330, "1A"}, {102, "}"}, {330, "1A"},
              {100, "AcDbPlotSettings"}, {1, ""}, {2, "none_device"}, {4, ""}, {6, ""},
              {40, "0.0"}, {41, "0.0"}, {42, "0.0"}, {43, "0.0"}, {44, "0.0"}, {45, "0.0"},
              {46, "0.0"}, {47, "0.0"}, {48, "0.0"}, {49, "0.0"}, {140, "0.0"}, {141, "0.0"},
              {142, "1.0"}, {143, "1.0"}, {70, flags}, {72, "1"}, {73, "0"}, {74, plotType}, {7, ""},
              {75, "0"}, {147, "1.0"}, {148, "0.0"}, {149, "0.0"},
              {100, "AcDbLayout"}, {1, name}, {70, "1"}, {71, tabOrder},
              {10, "0.0"}, {20, "0.0"}, {11, "420.0"}, {21, "297.0"},
              {12, "0.0"}, {22, "0.0"}, {32, "0.0"},
              {14, "1.0E+20"}, {24, "1.0E+20"}, {34, "1.0E+20"},
              {15, "-1.0E+20"}, {25, "-1.0E+20"}, {35, "-1.0E+20"},
              {146, "0.0"}, {13, "0.0"}, {23, "0.0"}, {33, "0.0"},
              {16, "1.0"}, {26, "0.0"}, {36, "0.0"}, {17, "0.0"}, {27, "1.0"}, {37, "0.0"},
              {76, "0"}, {330, blockRecord}});
}

// DGN element words are little-endian; 32-bit integers are stored as two
// such words, the high word first.
void putInt32(QByteArray& b, int at, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    b[at + 0] = static_cast<char>((u >> 16) & 0xff);
    b[at + 1] = static_cast<char>((u >> 24) & 0xff);
    b[at + 2] = static_cast<char>(u & 0xff);
    b[at + 3] = static_cast<char>((u >> 8) & 0xff);
}

constexpr int kSeedSize = 2048;
constexpr int kTcbSize = 1536;

} // namespace

QString dxfHeaderTemplate(bool metric)
{
    // $INSUNITS 6 = metres, 2 = feet; $MEASUREMENT 1 = metric, 0 = imperial.
    const char* units = metric ? "6" : "2";
    const char* measurement = metric ? "1" : "0";

    QString out;
    out.reserve(12000);
    put(out, {{0, "SECTION"}, {2, "HEADER"},
              {9, "$ACADVER"}, {1, "AC1015"},
              {9, "$ACADMAINTVER"}, {70, "6"},
              {9, "$DWGCODEPAGE"}, {3, "ANSI_1252"},
              {9, "$INSBASE"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
              // An empty drawing has inverted extents; the DXF writer puts
              // the extent of what it wrote here.
              {9, "$EXTMIN"}, {10, "1.0E+20"}, {20, "1.0E+20"}, {30, "1.0E+20"},
              {9, "$EXTMAX"}, {10, "-1.0E+20"}, {20, "-1.0E+20"}, {30, "-1.0E+20"},
              {9, "$LIMMIN"}, {10, "0.0"}, {20, "0.0"},
              {9, "$LIMMAX"}, {10, "420.0"}, {20, "297.0"},
              {9, "$ORTHOMODE"}, {70, "0"},
              {9, "$REGENMODE"}, {70, "1"},
              {9, "$FILLMODE"}, {70, "1"},
              {9, "$QTEXTMODE"}, {70, "0"},
              {9, "$MIRRTEXT"}, {70, "0"},
              {9, "$LTSCALE"}, {40, "1.0"},
              {9, "$ATTMODE"}, {70, "1"},
              {9, "$TEXTSIZE"}, {40, "2.5"},
              {9, "$TRACEWID"}, {40, "1.0"},
              {9, "$TEXTSTYLE"}, {7, "Standard"},
              {9, "$CLAYER"}, {8, "0"},
              {9, "$CELTYPE"}, {6, "ByLayer"},
              {9, "$CECOLOR"}, {62, "256"},
              {9, "$CELTSCALE"}, {40, "1.0"},
              {9, "$DIMSTYLE"}, {2, "Standard"},
              {9, "$LUNITS"}, {70, units},
              {9, "$LUPREC"}, {70, "4"},
              {9, "$AUNITS"}, {70, "0"},
              {9, "$AUPREC"}, {70, "0"},
              {9, "$ELEVATION"}, {40, "0.0"},
              {9, "$PDMODE"}, {70, "0"},
              {9, "$PDSIZE"}, {40, "0.0"},
              {9, "$PLINEWID"}, {40, "0.0"},
              // Above every handle of both templates. The DXF writer keeps
              // its own handles clear of those it finds in the templates and
              // rewrites this value when it closes the drawing.
              {9, "$HANDSEED"}, {5, "30"},
              {9, "$ANGBASE"}, {50, "0.0"},
              {9, "$ANGDIR"}, {70, "0"},
              {9, "$TILEMODE"}, {70, "1"},
              {9, "$UCSNAME"}, {2, ""},
              {9, "$UCSORG"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
              {9, "$UCSXDIR"}, {10, "1.0"}, {20, "0.0"}, {30, "0.0"},
              {9, "$UCSYDIR"}, {10, "0.0"}, {20, "1.0"}, {30, "0.0"},
              {9, "$INSUNITS"}, {70, units},
              {9, "$MEASUREMENT"}, {70, measurement},
              {9, "$PSTYLEMODE"}, {290, "1"},
              {9, "$EXTNAMES"}, {290, "1"},
              {0, "ENDSEC"}});

    put(out, {{0, "SECTION"}, {2, "CLASSES"}, {0, "ENDSEC"}});

    put(out, {{0, "SECTION"}, {2, "TABLES"}});

    beginTable(out, "VPORT", "8", "1");
    put(out, {{0, "VPORT"}, {5, "29"}, {330, "8"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbViewportTableRecord"}, {2, "*Active"}, {70, "0"},
              {10, "0.0"}, {20, "0.0"}, {11, "1.0"}, {21, "1.0"}, {12, "0.0"}, {22, "0.0"},
              {13, "0.0"}, {23, "0.0"}, {14, "1.0"}, {24, "1.0"}, {15, "0.0"}, {25, "0.0"},
              {16, "0.0"}, {26, "0.0"}, {36, "1.0"}, {17, "0.0"}, {27, "0.0"}, {37, "0.0"},
              {40, "1.0"}, {41, "1.0"}, {42, "50.0"}, {43, "0.0"}, {44, "0.0"}, {50, "0.0"}, {51, "0.0"},
              {71, "0"}, {72, "100"}, {73, "1"}, {74, "3"}, {75, "0"}, {76, "0"}, {77, "0"}, {78, "0"},
              {281, "0"}, {65, "1"}, {110, "0.0"}, {120, "0.0"}, {130, "0.0"},
              {111, "1.0"}, {121, "0.0"}, {131, "0.0"}, {112, "0.0"}, {122, "1.0"}, {132, "0.0"},
              {79, "0"}, {146, "0.0"}});
    endTable(out);

    // New line types of the DXF writer are inserted before ENDTAB.
    beginTable(out, "LTYPE", "5", "3");
    for (const Group& lt : {Group{13, "ByBlock"}, Group{14, "ByLayer"}, Group{15, "Continuous"}}) {
        const QByteArray handle = QByteArray::number(lt.code, 16).toUpper();
        put(out, {{0, "LTYPE"}, {5, handle.constData()}, {330, "5"}, {100, "AcDbSymbolTableRecord"},
                  {100, "AcDbLinetypeTableRecord"}, {2, lt.value}, {70, "0"},
                  {3, lt.code == 15 ? "Solid line" : ""}, {72, "65"}, {73, "0"}, {40, "0.0"}});
    }
    endTable(out);

    // Layer "0" must be the first record: the DXF writer copies it for every
    // new layer (the labels of the features become layer names) and inserts
    // those before ENDTAB.
    beginTable(out, "LAYER", "2", "1");
    put(out, {{0, "LAYER"}, {5, "10"}, {330, "2"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbLayerTableRecord"}, {2, "0"}, {70, "0"}, {62, "7"}, {6, "Continuous"},
              {370, "-3"}, {390, "F"}});
    endTable(out);

    beginTable(out, "STYLE", "3", "1");
    put(out, {{0, "STYLE"}, {5, "11"}, {330, "3"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbTextStyleTableRecord"}, {2, "Standard"}, {70, "0"}, {40, "0.0"}, {41, "1.0"},
              {50, "0.0"}, {71, "0"}, {42, "2.5"}, {3, "txt"}, {4, ""}});
    endTable(out);

    beginTable(out, "VIEW", "6", "0");
    endTable(out);

    beginTable(out, "UCS", "7", "0");
    endTable(out);

    beginTable(out, "APPID", "9", "1");
    put(out, {{0, "APPID"}, {5, "12"}, {330, "9"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbRegAppTableRecord"}, {2, "ACAD"}, {70, "0"}});
    endTable(out);

    beginTable(out, "DIMSTYLE", "A", "1");
    put(out, {{100, "AcDbDimStyleTable"}, {71, "0"},
              {0, "DIMSTYLE"}, {105, "27"}, {330, "A"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbDimStyleTableRecord"}, {2, "Standard"}, {70, "0"},
              {40, "1.0"}, {41, "2.5"}, {42, "0.625"}, {43, "3.75"}, {44, "1.25"},
              {140, "2.5"}, {141, "2.5"}, {147, "0.625"}, {77, "1"}, {271, "2"}, {340, "11"}});
    endTable(out);

    beginTable(out, "BLOCK_RECORD", "1", "2");
    put(out, {{0, "BLOCK_RECORD"}, {5, "1F"}, {330, "1"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbBlockTableRecord"}, {2, "*Model_Space"}, {340, "22"},
              {0, "BLOCK_RECORD"}, {5, "1B"}, {330, "1"}, {100, "AcDbSymbolTableRecord"},
              {100, "AcDbBlockTableRecord"}, {2, "*Paper_Space"}, {340, "1E"}});
    endTable(out);

    put(out, {{0, "ENDSEC"}});

    put(out, {{0, "SECTION"}, {2, "BLOCKS"},
              {0, "BLOCK"}, {5, "20"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "0"},
              {100, "AcDbBlockBegin"}, {2, "*Model_Space"}, {70, "0"},
              {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {3, "*Model_Space"}, {1, ""},
              {0, "ENDBLK"}, {5, "21"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockEnd"},
              {0, "BLOCK"}, {5, "1C"}, {330, "1B"}, {100, "AcDbEntity"}, {67, "1"}, {8, "0"},
              {100, "AcDbBlockBegin"}, {2, "*Paper_Space"}, {70, "0"},
              {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {3, "*Paper_Space"}, {1, ""},
              {0, "ENDBLK"}, {5, "1D"}, {330, "1B"}, {100, "AcDbEntity"}, {67, "1"}, {8, "0"},
              {100, "AcDbBlockEnd"},
              {0, "ENDSEC"}});

    put(out, {{0, "SECTION"}, {2, "ENTITIES"}});
    return out;
}

QString dxfTrailerTemplate()
{
    QString out;
    out.reserve(9000);
    put(out, {{0, "ENDSEC"}, {0, "SECTION"}, {2, "OBJECTS"}});

    // Root dictionary and its entries.
    put(out, {{0, "DICTIONARY"}, {5, "C"}, {330, "0"}, {100, "AcDbDictionary"}, {281, "1"},
              {3, "ACAD_GROUP"}, {350, "D"},
              {3, "ACAD_LAYOUT"}, {350, "1A"},
              {3, "ACAD_MLINESTYLE"}, {350, "17"},
              {3, "ACAD_PLOTSETTINGS"}, {350, "19"},
              {3, "ACAD_PLOTSTYLENAME"}, {350, "E"}});
    put(out, {{0, "DICTIONARY"}, {5, "D"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
              {100, "AcDbDictionary"}, {281, "1"}});
    put(out, {{0, "DICTIONARY"}, {5, "1A"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
              {100, "AcDbDictionary"}, {281, "1"}, {3, "Layout1"}, {350, "1E"}, {3, "Model"}, {350, "22"}});
    put(out, {{0, "DICTIONARY"}, {5, "17"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
              {100, "AcDbDictionary"}, {281, "1"}, {3, "Standard"}, {350, "18"}});
    put(out, {{0, "DICTIONARY"}, {5, "19"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
              {100, "AcDbDictionary"}, {281, "1"}});
    // Plot style names: a dictionary whose default is the "Normal"
    // placeholder that layer "0" points to.
    put(out, {{0, "ACDBDICTIONARYWDFLT"}, {5, "E"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"},
              {330, "C"}, {100, "AcDbDictionary"}, {281, "1"}, {3, "Normal"}, {350, "F"},
              {100, "AcDbDictionaryWithDefault"}, {340, "F"}});
    put(out, {{0, "ACDBPLACEHOLDER"}, {5, "F"}, {102, "{ACAD_REACTORS"}, {330, "E"}, {102, "}"},
              {330, "E"}});
    put(out, {{0, "MLINESTYLE"}, {5, "18"}, {102, "{ACAD_REACTORS"}, {330, "17"}, {102, "}"}, {330, "17"},
              {100, "AcDbMlineStyle"}, {2, "Standard"}, {70, "0"}, {3, ""}, {62, "256"},
              {51, "90.0"}, {52, "90.0"}, {71, "2"},
              {49, "0.5"}, {62, "256"}, {6, "BYLAYER"},
              {49, "-0.5"}, {62, "256"}, {6, "BYLAYER"}});
    layout(out, "1E", "Layout1", "688", "5", "1", "1B");
    layout(out, "22", "Model", "1712", "0", "0", "1F");

    put(out, {{0, "ENDSEC"}, {0, "EOF"}});
    return out;
}

QByteArray dgnSeed()
{
    QByteArray b(kSeedSize, '\0');
    // Element header: byte 0 level 8 with the 3D design flags (0xC8), byte 1
    // type 9 (control element), then the number of 16-bit words that follow.
    b[0] = static_cast<char>(0xC8);
    b[1] = static_cast<char>(0x09);
    const int wordsToFollow = kTcbSize / 2 - 2;
    b[2] = static_cast<char>(wordsToFollow & 0xff);
    b[3] = static_cast<char>((wordsToFollow >> 8) & 0xff);

    // Every view shows all levels.
    for (int view = 0; view < 8; ++view) {
        const int at = 46 + view * 118;
        for (int i = 2; i < 10; ++i)
            b[at + i] = static_cast<char>(0xff);
    }

    putInt32(b, 1112, 1000); // sub-units per master unit
    putInt32(b, 1116, 1);    // positional units per sub-unit
    b[1120] = 'm';           // master unit name (two characters)
    b[1121] = '\0';
    b[1122] = 'm';           // sub-unit name
    b[1123] = 'm';
    b[1214] = static_cast<char>(0x40); // 3D design
    // The global origin (three VAX doubles at 1240) stays 0, which is all
    // zero bytes in that format as well.

    // End of design marker; the rest of the last 512-byte block is zero.
    b[kTcbSize] = static_cast<char>(0xff);
    b[kTcbSize + 1] = static_cast<char>(0xff);
    return b;
}

bool writeDXFHeader(const QString& path, bool metric) { return file::writeText(path, dxfHeaderTemplate(metric)); }

bool writeDXFTrailer(const QString& path) { return file::writeText(path, dxfTrailerTemplate()); }

bool writeDGNSeed(const QString& path)
{
    std::ofstream out;
    if (!file::openStdFstream(path, out, std::ios::out | std::ios::binary | std::ios::trunc))
        return false;
    const QByteArray seed = dgnSeed();
    out.write(seed.constData(), seed.size());
    out.close();
    return !out.fail();
}

} // namespace io
} // namespace zomra
