#include "libzomra/common/zomra_gcp_lookup.h"
#include "libzomra/common/zomra_image_marker_csv.h"
#include "libzomra/io/zomra_image_xml.h"
#include "libzomra/params/zomra_inputs.h"

#include <velkad/test/LogCapture.h>
#include "params/InputsFixtures.h"

#include <zomra/geo/CoordSystem.h>

#include <QDomDocument>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace zomra;
using namespace zomra::csv;
using velkad::test::image;
using velkad::test::point;

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Six images; marks of GCP 10 ("north") and 4 ("south") on image 2, of 10
// on image 5.
Inputs markedProject()
{
    Inputs inputs;
    for (int i = 0; i < 6; ++i)
        inputs.images.push_back(image(QStringLiteral("/data/f1/IMG_%1.JPG").arg(i)));
    inputs.gcps[10] = point(QStringLiteral("north"), 10);
    inputs.gcps[4] = point(QStringLiteral("south"), 4);
    inputs.images[2].marks[10] = GcpOnImage(10, 100.5, 200.25, 2.0);
    inputs.images[2].marks[4] = GcpOnImage(4, 1.0, 2.0, 1.0);
    inputs.images[5].marks[10] = GcpOnImage(10, 7.0, 8.0, 0.5);
    return inputs;
}

Dialect marksDialect(QChar separator, bool scale, bool directory)
{
    Dialect d = igcp::defaultIGCPDialect(separator);
    if (scale)
        igcp::addScale(d);
    if (directory)
        igcp::addDirectory(d);
    return d;
}

ImageMarkerCSVImporter importText(const Dialect& d, QString text)
{
    ImageMarkerCSVImporter importer(d);
    QTextStream s(&text);
    importer.parseStream(s);
    return importer;
}

QString exportText(const Inputs& inputs, const Dialect& d, bool header)
{
    IGCPInputsLinearAdapter adapter(inputs);
    ImageMarkerCSVExporter exporter(d, adapter);
    QString text;
    QTextStream s(&text);
    EXPECT_TRUE(exporter.writeStream(s, header));
    s.flush();
    EXPECT_TRUE(adapter.endOfInputs());
    return text;
}

} // namespace

// --- project access ---------------------------------------------------------------

TEST(ImageMarks, AdapterWalksMarksByImageThenGcpId)
{
    const Inputs inputs = markedProject();
    IGCPInputsLinearAdapter adapter(inputs);
    std::vector<std::pair<QString, GcpOnImage>> seen;
    for (; !adapter.endOfInputs(); adapter.next()) {
        GcpOnImage m;
        adapter.getIGCP(m);
        seen.emplace_back(adapter.imageFullNameForIGCP(m) + QLatin1Char(':') + adapter.gcpLabelForIGCP(m), m);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, QStringLiteral("/data/f1/IMG_2.JPG:south"));
    EXPECT_EQ(seen[1].first, QStringLiteral("/data/f1/IMG_2.JPG:north"));
    EXPECT_EQ(seen[1].second, GcpOnImage(10, 100.5, 200.25, 2.0));
    EXPECT_EQ(seen[2].first, QStringLiteral("/data/f1/IMG_5.JPG:north"));

    // At the end: default mark; next does nothing.
    adapter.next();
    GcpOnImage m(3, 1, 1, 4);
    adapter.getIGCP(m);
    EXPECT_EQ(m, GcpOnImage());
    EXPECT_EQ(adapter.gcpLabelForIGCP(GcpOnImage(99, 0, 0, 1)), QString());

    // No marks, no images: at the end at once.
    Inputs bare;
    EXPECT_TRUE(IGCPInputsLinearAdapter(bare).endOfInputs());
    bare.images.push_back(image(QStringLiteral("a.jpg")));
    EXPECT_TRUE(IGCPInputsLinearAdapter(bare).endOfInputs());
}

TEST(ImageMarks, CommitterFindsImagesAndCreatesTiePointsOnce)
{
    Inputs inputs = markedProject();
    IGCPCommitter committer(inputs);
    EXPECT_EQ(committer.findImageInProject(QStringLiteral("/data/f1/IMG_3.JPG")), 3u);
    EXPECT_EQ(committer.findImageInProject(QStringLiteral("IMG_3.JPG")), 3u);
    EXPECT_EQ(committer.findImageInProject(QStringLiteral("IMG_3")), 3u);
    EXPECT_EQ(committer.findImageInProject(QStringLiteral("IMG_9")), IGCPCommitter::npos);

    // An image the project lacks: nothing added, no tie point created.
    EXPECT_FALSE(committer.addIGCPForImageAndControlPointNamed(GcpOnImage(0, 1, 2, 1), QStringLiteral("IMG_9.JPG"),
                                                               QStringLiteral("fresh")));
    EXPECT_EQ(inputs.gcps.size(), 2u);

    // A known label: its id; the mark's own id is replaced.
    ASSERT_TRUE(committer.addIGCPForImageAndControlPointNamed(GcpOnImage(77, 5, 6, 1), QStringLiteral("IMG_0"),
                                                              QStringLiteral("south")));
    EXPECT_EQ(inputs.images[0].marks.at(4), GcpOnImage(4, 5, 6, 1));

    // A new label: one manual tie point, reused by later marks.
    ASSERT_TRUE(committer.addIGCPForImageAndControlPointNamed(GcpOnImage(0, 1, 1, 1), QStringLiteral("IMG_0.JPG"),
                                                              QStringLiteral("fresh")));
    ASSERT_EQ(inputs.gcps.size(), 3u);
    Gcp fresh;
    ASSERT_TRUE(inputs.gcp(QStringLiteral("fresh"), fresh));
    EXPECT_EQ(fresh.type, MANUAL_TIE_POINT);
    EXPECT_EQ(fresh.accuracyXY, 0.02);
    EXPECT_EQ(fresh.position, Eigen::Vector3d::Zero());
    // The label is answered from the cache from now on.
    inputs.gcps[fresh.id].label = QStringLiteral("renamed");
    ASSERT_TRUE(committer.addIGCPForImageAndControlPointNamed(GcpOnImage(0, 3, 3, 1), QStringLiteral("IMG_1.JPG"),
                                                              QStringLiteral("fresh")));
    EXPECT_EQ(inputs.gcps.size(), 3u);
    EXPECT_EQ(inputs.images[1].marks.count(fresh.id), 1u);

    // A second mark of the same point on one image replaces the first.
    ASSERT_TRUE(committer.addIGCPForImageAndControlPointNamed(GcpOnImage(0, 9, 9, 1), QStringLiteral("IMG_0.JPG"),
                                                              QStringLiteral("fresh")));
    EXPECT_EQ(inputs.images[0].marks.at(fresh.id), GcpOnImage(fresh.id, 9, 9, 1));
}

TEST(ImageMarks, GcpLookups)
{
    const Inputs inputs = markedProject();
    const auto& marks = inputs.images[2].marks;
    GcpOnImage copy(1, 1, 1, 1);
    EXPECT_TRUE(hasGCP(marks, inputs.gcps.at(10)));
    EXPECT_FALSE(hasGCP(inputs.images[5].marks, inputs.gcps.at(4)));
    EXPECT_FALSE(hasGCPAndCopy(inputs.images[5].marks, inputs.gcps.at(4), copy));
    EXPECT_EQ(copy, GcpOnImage(1, 1, 1, 1));
    EXPECT_TRUE(hasGCPAndCopy(marks, inputs.gcps.at(4), copy));
    EXPECT_EQ(copy, GcpOnImage(4, 1.0, 2.0, 1.0));

    const geo::CoordSystem utm(33, true);
    const Eigen::Vector3d here(386248.0, 6174175.0, 100.0);
    gcps_t gcps;
    gcps[1] = point(QStringLiteral("tie"), 1, MANUAL_TIE_POINT, here);
    gcps[2] = point(QStringLiteral("far"), 2, GCP_3D, here + Eigen::Vector3d(5, 0, 0));
    gcps[3] = point(QStringLiteral("here"), 3, GCP_3D, here);
    gcps[4] = point(QStringLiteral("here too"), 4, CHECK_POINT, here);
    std::uint64_t id = 0;
    EXPECT_TRUE(gcpAtSameLocation(gcps, point(QStringLiteral("new"), 9, GCP_3D, here), utm, id, 0.01, 0.01));
    EXPECT_EQ(id, 3u); // the tie point at the same place does not count
    EXPECT_FALSE(gcpAtSameLocation(gcps, point(QStringLiteral("new"), 9, MANUAL_TIE_POINT, here), utm, id, 0.01,
                                   0.01));
    EXPECT_EQ(id, kNone);
    EXPECT_FALSE(gcpAtSameLocation(gcps, point(QStringLiteral("new"), 9, GCP_3D, here + Eigen::Vector3d(0, 9, 0)),
                                   utm, id, 0.01, 0.01));
    EXPECT_EQ(id, kNone);
}

// --- marks files -----------------------------------------------------------------

TEST(ImageMarks, ImportReadsMarksAndDropsIncompleteLines)
{
    velkad::test::LogCapture log(log::warning);
    const ImageMarkerCSVImporter imp = importText(marksDialect(QLatin1Char(','), true, true),
                                                  QStringLiteral("image,label,x,y,scale,directory\n"
                                                                 "IMG_1.JPG,gcp1,1024.5,768.25,2\n"
                                                                 ",gcp1,1,2,1\n"
                                                                 "IMG_2.JPG,gcp2,12.x,5\n"
                                                                 "IMG_2.JPG,gcp2,3,4,oops,/data/flight/\n"
                                                                 "\n"
                                                                 "IMG_2.JPG,gcp1,5,6,,C:\\shots\\a\n"
                                                                 "IMG_3.JPG,gcp1,7,8\n"));
    EXPECT_FALSE(imp.dialectRejected());
    EXPECT_TRUE(imp.incompleteLines());
    // The header, the line without image and the malformed x: one warning
    // each, no stop.
    EXPECT_EQ(log.atLeast(log::warning), 3);
    EXPECT_EQ(imp.labels(), (std::vector<QString>{QStringLiteral("gcp1"), QStringLiteral("gcp2")}));
    ASSERT_EQ(imp.marks().size(), 4u);
    EXPECT_EQ(imp.marks().at(QStringLiteral("IMG_1.JPG")),
              std::vector<GcpOnImage>{GcpOnImage(0, 1024.5, 768.25, 2.0)});
    // A trailing '/' on the directory gives a single '/'; an unreadable
    // scale is 1.
    EXPECT_EQ(imp.marks().at(QStringLiteral("/data/flight/IMG_2.JPG")),
              std::vector<GcpOnImage>{GcpOnImage(1, 3, 4, 1.0)});
    EXPECT_EQ(imp.marks().count(QStringLiteral("C:/shots/a/IMG_2.JPG")) +
                  imp.marks().count(QStringLiteral("C:\\shots\\a/IMG_2.JPG")),
              1u);
    EXPECT_EQ(imp.marks().at(QStringLiteral("IMG_3.JPG")), std::vector<GcpOnImage>{GcpOnImage(0, 7, 8, 1.0)});
}

TEST(ImageMarks, MarksFilesAndTheProjectFileApplyTheSameValueRules)
{
    struct Case {
        const char *x, *y, *scale;
        bool kept;
        double scaleKept;
        const char* code; // of the one warning, nullptr for none
    };
    const Case cases[] = {
        {"1", "2", "2", true, 2.0, nullptr},
        {"1", "2", "0", true, GcpOnImage::kMinScale, "w0073"},
        {"1", "2", "-3", true, GcpOnImage::kMinScale, "w0073"},
        {"1", "2", "1000", true, GcpOnImage::kMaxScale, "w0073"},
        {"1", "2", "inf", true, GcpOnImage::kMaxScale, "w0073"},
        {"1", "2", "nan", true, 1.0, "w0073"},
        {"nan", "2", "1", false, 0, "w0072"},
        {"1", "inf", "1", false, 0, "w0072"},
        {"-inf", "2", "1", false, 0, "w0072"},
    };
    const Dialect dialect = marksDialect(QLatin1Char(','), true, false);
    for (const Case& c : cases) {
        const std::vector<GcpOnImage> expected =
            c.kept ? std::vector<GcpOnImage>{GcpOnImage(0, 1, 2, c.scaleKept)} : std::vector<GcpOnImage>{};
        const auto checkLog = [&](const velkad::test::LogCapture& log) {
            if (!c.code) {
                EXPECT_EQ(log.atLeast(log::warning), 0);
                return;
            }
            ASSERT_EQ(log.atLeast(log::warning), 1);
            EXPECT_TRUE(log.messages(log::warning).front().startsWith(QStringLiteral("Warning %1: ").arg(c.code)))
                << log.messages(log::warning).front().toStdString();
        };

        SCOPED_TRACE(std::string(c.x) + ", " + c.y + ", " + c.scale);
        {
            SCOPED_TRACE("marks file");
            velkad::test::LogCapture log(log::warning);
            const ImageMarkerCSVImporter imp =
                importText(dialect, QStringLiteral("IMG_1.JPG,gcp1,%1,%2,%3\n").arg(c.x, c.y, c.scale));
            const auto it = imp.marks().find(QStringLiteral("IMG_1.JPG"));
            EXPECT_EQ(it == imp.marks().end() ? std::vector<GcpOnImage>{} : it->second, expected);
            EXPECT_EQ(imp.incompleteLines(), !c.kept);
            // A dropped line's label gets no marker id.
            EXPECT_EQ(imp.labels().size(), c.kept ? 1u : 0u);
            checkLog(log);
        }
        {
            SCOPED_TRACE("project file");
            velkad::test::LogCapture log(log::warning);
            QDomDocument doc;
            ASSERT_TRUE(doc.setContent(
                QStringLiteral(R"(<image path="IMG_1.JPG"><imageGCP x="%1" y="%2" id="0" scale="%3"/></image>)")
                    .arg(c.x, c.y, c.scale)));
            const InputImage image = io::readImage(doc.documentElement(), QString());
            std::vector<GcpOnImage> marks;
            for (const auto& [id, mark] : image.marks)
                marks.push_back(mark);
            EXPECT_EQ(marks, expected);
            checkLog(log);
        }
    }

    // The reported texts name the line, or the image and the point.
    velkad::test::LogCapture log(log::warning);
    importText(dialect, QStringLiteral("IMG_1.JPG,gcp1,1,2,0\nIMG_1.JPG,gcp1,nan,2,1\n"));
    EXPECT_EQ(log.messages(log::warning),
              (QStringList{QStringLiteral("Warning w0073: Image marks, line 1: mark scale 0 trimmed to 0.25"),
                           QStringLiteral("Warning w0072: Image marks, line 2: mark skipped: the position (nan, 2) "
                                          "is not a finite number")}));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(R"(<image path="/f/IMG_1.JPG"><imageGCP x="1" y="inf" id="7"/></image>)")));
    io::readImage(doc.documentElement(), QString());
    EXPECT_EQ(log.messages(log::warning).value(2),
              QStringLiteral("Warning w0072: Image /f/IMG_1.JPG, mark of point 7: mark skipped: the position (1, inf) "
                             "is not a finite number"));
}

TEST(ImageMarks, SeparatorsAndQuotedCells)
{
    // Space separator: any single white-space character.
    ImageMarkerCSVImporter spaced =
        importText(marksDialect(QLatin1Char(' '), false, false), QStringLiteral("IMG_1.JPG\tgcp1 1.5 2.5\n"));
    ASSERT_EQ(spaced.marks().size(), 1u);
    EXPECT_EQ(spaced.marks().begin()->second[0], GcpOnImage(0, 1.5, 2.5, 1.0));

    // Labels and names holding the separator or quotes are written quoted
    // and read back whole.
    Inputs inputs;
    inputs.images.push_back(image(QStringLiteral("/d/shots; day 2/IMG 1.JPG")));
    inputs.gcps[0] = point(QStringLiteral("north; \"A\""), 0);
    inputs.images[0].marks[0] = GcpOnImage(0, 1, 2, 1);
    for (QChar sep : {QLatin1Char(';'), QLatin1Char(' '), QLatin1Char(',')}) {
        SCOPED_TRACE(QString(sep).toStdString());
        const Dialect d = marksDialect(sep, true, true);
        const QString text = exportText(inputs, d, false);
        const ImageMarkerCSVImporter imp = importText(d, text);
        EXPECT_FALSE(imp.incompleteLines()) << text.toStdString();
        EXPECT_EQ(imp.labels(), std::vector<QString>{QStringLiteral("north; \"A\"")});
        EXPECT_EQ(imp.marks().count(QStringLiteral("/d/shots; day 2/IMG 1.JPG")), 1u) << text.toStdString();
    }
    EXPECT_EQ(exportText(inputs, marksDialect(QLatin1Char(';'), false, false), false),
              QStringLiteral("IMG 1;\"north; \"\"A\"\"\";1.0000;2.0000\n"));
}

TEST(ImageMarks, RefusedDialectKeepsThePreviousOne)
{
    Dialect bad;
    bad.addColumn(QStringLiteral("image"), String);
    bad.addColumn(QStringLiteral("x"), String);
    ImageMarkerCSVImporter imp(bad);
    EXPECT_TRUE(imp.dialectRejected());
    QString text = QStringLiteral("IMG_1.JPG,gcp1,1,2\n");
    QTextStream s(&text);
    imp.parseStream(s);
    EXPECT_TRUE(imp.marks().empty());
    EXPECT_TRUE(imp.incompleteLines());

    // An optional column named in another letter case still has its place.
    Dialect upper = igcp::defaultIGCPDialect(QLatin1Char(','));
    upper.addColumn(QStringLiteral("Scale"), Double);
    imp.setDialect(upper);
    QString again = QStringLiteral("IMG_1.JPG,gcp1,1,2,3\n");
    QTextStream s2(&again);
    imp.parseStream(s2);
    ASSERT_EQ(imp.marks().size(), 1u);
    EXPECT_EQ(imp.marks().begin()->second[0].scale, 3.0);
    EXPECT_TRUE(imp.dialectRejected()); // kept from the refused dialect

    // Skipped lines and an end among them.
    QString skip = QStringLiteral("IMG_1.JPG,gcp1,1,2\nIMG_2.JPG,gcp1,1,2\n");
    QTextStream s3(&skip);
    imp.parseStream(s3, 1);
    EXPECT_EQ(imp.marks().count(QStringLiteral("IMG_2.JPG")), 1u);
    EXPECT_EQ(imp.marks().size(), 1u);
}

TEST(ImageMarks, ExportLayouts)
{
    const Inputs inputs = markedProject();
    EXPECT_EQ(exportText(inputs, marksDialect(QLatin1Char(','), true, false), true),
              QStringLiteral("image,label,x,y,scale\n"
                             "IMG_2,south,1.0000,2.0000,1.0000\n"
                             "IMG_2,north,100.5000,200.2500,2.0000\n"
                             "IMG_5,north,7.0000,8.0000,0.5000\n"));
    EXPECT_EQ(exportText(inputs, marksDialect(QLatin1Char(','), false, true), false).split(QLatin1Char('\n'))[0],
              QStringLiteral("IMG_2.JPG,south,1.0000,2.0000,/data/f1"));

    // No marks: the header alone, or nothing.
    Inputs bare;
    bare.images.push_back(image(QStringLiteral("a.jpg")));
    EXPECT_EQ(exportText(bare, marksDialect(QLatin1Char(','), false, false), true),
              QStringLiteral("image,label,x,y\n"));
    EXPECT_EQ(exportText(bare, marksDialect(QLatin1Char(','), false, false), false), QString());

    // A column the exporter does not know: nothing written.
    Dialect odd = marksDialect(QLatin1Char(','), false, false);
    odd.addColumn(QStringLiteral("z"), String);
    IGCPInputsLinearAdapter adapter(inputs);
    ImageMarkerCSVExporter exporter(odd, adapter);
    QString text;
    QTextStream s(&text);
    EXPECT_FALSE(exporter.writeStream(s, true));
    s.flush();
    EXPECT_TRUE(text.isEmpty());
}

TEST(ImageMarks, ExportedMarksReachTheSameImagesInAnotherProject)
{
    const Inputs source = markedProject();
    for (bool directory : {false, true}) {
        SCOPED_TRACE(directory);
        const Dialect d = marksDialect(QLatin1Char(';'), true, directory);
        const ImageMarkerCSVImporter imp = importText(d, exportText(source, d, false));
        ASSERT_FALSE(imp.incompleteLines());

        // The target knows "north" under another id, lacks "south", and
        // lacks image 5.
        Inputs target;
        for (int i = 0; i < 5; ++i)
            target.images.push_back(image(QStringLiteral("/data/f1/IMG_%1.JPG").arg(i)));
        target.gcps[0] = point(QStringLiteral("north"), 0);
        IGCPCommitter committer(target);
        imp.commitMarkers(committer);

        ASSERT_EQ(target.gcps.size(), 2u);
        Gcp south;
        ASSERT_TRUE(target.gcp(QStringLiteral("south"), south));
        EXPECT_EQ(south.type, MANUAL_TIE_POINT);
        EXPECT_EQ(target.images[2].marks.at(0), GcpOnImage(0, 100.5, 200.25, 2.0));
        EXPECT_EQ(target.images[2].marks.at(south.id), GcpOnImage(south.id, 1.0, 2.0, 1.0));
        for (int i : {0, 1, 3, 4})
            EXPECT_TRUE(target.images[i].marks.empty()) << i;
    }
}
