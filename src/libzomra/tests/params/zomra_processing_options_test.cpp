#include <gtest/gtest.h>

#include "libzomra/io/zomra_project_file.h"
#include "libzomra/params/zomra_processing_options.h"

#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zomra;

namespace {

// Writes `body` inside an open `options` element, auto-formatted with one
// tab per level, as the project file does.
QString inOptions(const std::function<void(QXmlStreamWriter&)>& body)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);
    w.writeStartElement(QStringLiteral("options"));
    body(w);
    w.writeEndElement();
    return out;
}

QString section(const ProcessingOptions& o, bool advanced)
{
    return inOptions([&](QXmlStreamWriter& w) { io::writeProcessingOptions(w, o, advanced); });
}

ProcessingOptions readSection(const QString& text, ProcessingOptions o = ProcessingOptions())
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(text)) << text.toStdString();
    io::readProcessingOptions(doc.documentElement(), o);
    return o;
}

QStringList childNames(const QString& text)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(text));
    QStringList names;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    return names;
}

IndexFormula formula(const char* name, bool enabled, EvaluationStatus::Status status)
{
    IndexFormula f(QString::fromUtf8(name), QStringLiteral("nir - red"), IndexFormula::ProjectDefined);
    f.setEnabled(enabled);
    f.setStatus(EvaluationStatus(status));
    return f;
}

// Some options away from their defaults in every group; the formulas check
// Ok so that the project-file form keeps them all.
ProcessingOptions changed()
{
    ProcessingOptions o;
    o.initial.runStep = false;
    o.initial.matchStrategy = MatchCustom;
    o.initial.rematchOverlap = 0.5f;
    o.dense.pclDensity = 1;
    o.dense.pclImageGroups = QStringList{QStringLiteral("rgb")};
    o.ortho.contourSHP = true;
    o.ortho.mosaicVisib = false; // an expert option
    o.index.indexReflectance = true;
    o.index.formulas.formulas() << formula("ndvi", true, EvaluationStatus::Ok)
                                << formula("spare", false, EvaluationStatus::Ok);
    return o;
}

TEST(ProcessingOptionsRecord, EqualityStopsAtAnyDifferentGroup)
{
    const std::vector<std::pair<const char*, std::function<void(ProcessingOptions&)>>> changes = {
        {"initial", [](ProcessingOptions& o) { o.initial.matchAll = true; }},
        {"dense", [](ProcessingOptions& o) { o.dense.meshExportDXF = true; }},
        {"ortho", [](ProcessingOptions& o) { o.ortho.dsmPNG = true; }},
        {"index", [](ProcessingOptions& o) { o.index.indexExportPointSHP = true; }},
        {"index regions", [](ProcessingOptions& o) { o.index.regions.emplace_back(QStringLiteral("r"), OrthoRegion::Polygons{}); }},
    };
    const ProcessingOptions base;
    EXPECT_TRUE(base == ProcessingOptions());
    EXPECT_FALSE(base != ProcessingOptions());
    for (const auto& c : changes) {
        ProcessingOptions other = base;
        c.second(other);
        EXPECT_FALSE(other == base) << c.first;
        EXPECT_TRUE(other != base) << c.first;
        // A copy carries the change along with it.
        const ProcessingOptions copy = other;
        EXPECT_TRUE(copy == other) << c.first;
    }
}

TEST(ProcessingOptionsSection, GroupsInOrderWithTheFlagsOfEachForm)
{
    const ProcessingOptions o = changed();
    for (const bool advanced : {true, false}) {
        const QString text = section(o, advanced);
        EXPECT_EQ(childNames(text),
                  (QStringList{QStringLiteral("initial"), QStringLiteral("dense"), QStringLiteral("ortho"),
                               QStringLiteral("index")}));
        // Exactly each group's own element, one after the other, no wrapper.
        const QString expected = inOptions([&](QXmlStreamWriter& w) {
            o.initial.save(w, advanced);
            o.dense.save(w);
            o.ortho.save(w, advanced);
            o.index.save(w, !advanced);
        });
        EXPECT_EQ(text, expected);

        // The expert blocks of initial and ortho, and the disabled formula,
        // come with the project-file form only.
        EXPECT_EQ(text.count(QStringLiteral("<!--    Miscellaneous options    -->")), advanced ? 2 : 0);
        EXPECT_TRUE(text.contains(QStringLiteral("name=\"ndvi\"")));
        EXPECT_EQ(text.contains(QStringLiteral("name=\"spare\"")), advanced);
    }
}

TEST(ProcessingOptionsSection, ProjectFormReadsBackEqual)
{
    for (const ProcessingOptions& original : {ProcessingOptions(), changed()}) {
        const QString text = section(original, true);
        const ProcessingOptions back = readSection(text);
        EXPECT_TRUE(back == original) << text.toStdString();
        EXPECT_EQ(section(back, true), text);
    }
}

TEST(ProcessingOptionsSection, PartialSectionsChangeOnlyWhatTheyName)
{
    struct Case {
        const char* what;
        const char* body;
        bool fromChanged; // start from changed() instead of the defaults
        std::function<void(ProcessingOptions&)> expect;
    };
    const std::vector<Case> cases = {
        {"point density only", "<dense><pclDensity>Low</pclDensity></dense>", false,
         [](ProcessingOptions& o) { o.dense.pclDensity = 4; }},
        {"no group at all", "<other><dense><pclDensity>Low</pclDensity></dense></other>", true,
         [](ProcessingOptions&) {}},
        {"empty groups", "<initial/><dense/><ortho/><index/>", true, [](ProcessingOptions&) {}},
        {"groups in any order, first of a name wins",
         "<ortho><dsmPNG>true</dsmPNG></ortho><initial><matchAll>true</matchAll></initial>"
         "<ortho><dsmTIFF>false</dsmTIFF></ortho>",
         false,
         [](ProcessingOptions& o) {
             o.ortho.dsmPNG = true;
             o.initial.matchAll = true;
         }},
    };
    for (const Case& c : cases) {
        const ProcessingOptions start = c.fromChanged ? changed() : ProcessingOptions();
        ProcessingOptions expected = start;
        c.expect(expected);
        const QString text = QStringLiteral("<options>") + QString::fromUtf8(c.body) + QStringLiteral("</options>");
        EXPECT_TRUE(readSection(text, start) == expected) << c.what;
    }
}

TEST(ProcessingOptionsSection, GroupErrorsPassThroughAfterEarlierGroups)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<options>"
                                              "<initial><runStep>false</runStep></initial>"
                                              "<dense><pclDensity>Medium</pclDensity></dense>"
                                              "<ortho><runStep>false</runStep></ortho>"
                                              "</options>")));
    ProcessingOptions o;
    EXPECT_THROW(io::readProcessingOptions(doc.documentElement(), o), std::range_error);
    EXPECT_FALSE(o.initial.runStep);
    EXPECT_TRUE(o.ortho.runStep);
}

} // namespace
