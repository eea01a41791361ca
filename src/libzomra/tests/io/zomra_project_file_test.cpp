// The project file: the document as a whole (exact text of its own parts),
// round trips of a hand-made project holding every element, tolerance to
// comments and foreign elements, the rules of the reader, damaged files and
// safe saving.

#include <velkad/test/TestSupport.h>
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/params/zomra_inputs.h"
#include <zomra/geo/CoordSystem.h>
#include <zomra/model/UserObject.h>

#include "libzomra/io/zomra_project_file.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_option_fields.h"
#include "libzomra/params/zomra_result_files.h"
#include <velkad/test/LogCapture.h>
#include <velkad/test/XmlFragment.h>

#include <zomra/log/Log.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <sys/resource.h>

#include <csignal>
#include <vector>

using namespace zomra;

namespace {

using velkad::test::LogCapture;

QString utm32nWkt()
{
    return geo::CoordSystem(32, true).wkt();
}

QString arbitraryWkt()
{
    geo::CoordSystem cs;
    cs.setArbitraryCS();
    return cs.wkt();
}

// A project written by hand, holding every element of the format, in a form
// other than the writer's (numbers without padding, optional values left
// out, a partial options section).
QString handMadeProject()
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<velkad>
  <software>
    <projectVersion>3.0.10</projectVersion>
    <zrdVersion>9</zrdVersion>
    <cameraModelVersion>19</cameraModelVersion>
  </software>
  <options>
    <initial>
      <imageScale>0.5</imageScale>
    </initial>
    <ortho>
      <dsmMethod>Triangulation</dsmMethod>
    </ortho>
    <index>
      <radiometricCalibration>
        <camera id="1" imagePath="/data/flight/cal_1.tif">
          <poly><point x="10" y="20"/><point x="30" y="20"/><point x="30" y="40"/></poly>
          <albedo><band>0.18</band><band>0.21</band></albedo>
        </camera>
      </radiometricCalibration>
    </index>
    <loadTemplate>3D Maps</loadTemplate>
  </options>
  <inputs>
    <cameras>
      <camera id="0" name="CamA_8.8_5472x3648" source="Exif">
        <image width="5472" height="3648"/>
        <model type="Perspective"/>
        <sensor width="13.2" height="8.8" pixelSize="2.41"/>
        <principalPoint x="2736" y="1824" xMm="6.6" yMm="4.4"/>
        <perspective focalLength="8.8" focalLengthPx="3651.5" distortionCount="3" R1="-0.01" R2="0.02" R3="-0.003" T1="0.0001" T2="-0.0002"/>
      </camera>
      <camera id="1" name="Multi_4.0_1280x960" serial="SQ-1">
        <image width="1280" height="960"/>
        <bands name="Multi"><band name="Green" centralWaveLength="550" width="40" weight="1"/></bands>
      </camera>
      <camera id="2" name="Multi_4.0_1280x960" serial="SQ-2">
        <image width="1280" height="960"/>
      </camera>
      <rig name="Multi">
        <processing mode="OptimizeRelativeRotation" adjustRefCamera="false"/>
        <cameraDetection>DirectoryPerCamera</cameraDetection>
        <referenceCamera id="0" name="1" detectionString="GRE"/>
        <camera id="2" detectionString="RED" rotX="0.5" rotY="-0.25" rotZ="1" translX="12" translY="-3" translZ="0" tolRotX="2" tolRotY="2" tolRotZ="2" tolTranslX="5" tolTranslY="5" tolTranslZ="5" enabled="true"/>
        <cameraModelSource>zrd</cameraModelSource>
      </rig>
    </cameras>
    <coordinateSystems>
      <southingWesting>true</southingWesting>
      <siteCalibration>
        <wkt>%1</wkt>
        <verticalDef model="egm96"/>
        <transform transX="-537000" transY="-5238000" transZ="-300" rotX="0" rotY="0" rotZ="0.3" scale="1.0002"/>
      </siteCalibration>
      <output>
        <WKT>%2</WKT>
        <verticalDef model="arbitrary"/>
      </output>
      <gcp>
        <WKT>%1</WKT>
        <verticalDef model="geoidHeight" geoidHeight="47.5"/>
      </gcp>
      <image>
        <WKT>WGS84</WKT>
        <verticalDef model="egm96"/>
      </image>
    </coordinateSystems>
    <gcps>
      <GCP label="gcp1" x="462300.5" y="5239100.25" z="410" id="0" accuracyXY="0.02" accuracyZ="0.03" type="GCP_3D"/>
      <GCP label="check &amp; see" x="462400" y="5239000" z="412" id="1" type="CHECK_POINT"/>
      <GCP label="mtp1" tiePoint3D="true" id="2" type="MANUAL_TIE_POINT"/>
    </gcps>
    <images>
      <image path="/data/flight/IMG_0001.JPG" group="group1" enabled="true">
        <camera name="CamA_8.8_5472x3648" id="0"/>
        <gps alt="500.5" lat="47.3" lng="8.5"/>
        <accuracyXY>5</accuracyXY>
        <accuracyZ>10</accuracyZ>
        <ori yaw="12" pitch="1" roll="-2" perpCamera="true"/>
        <imageGCP x="100.5" y="200.25" id="0" scale="1"/>
        <imageGCP x="300" y="400" id="1" scale="2"/>
      </image>
      <image path="/data/flight/IMG_0002.JPG" group="group1" enabled="false">
        <camera name="CamA_8.8_5472x3648" id="0"/>
        <gps alt="501" lat="47.3001" lng="8.5002"/>
        <opk omega="1" phi="-1" kappa="90"/>
      </image>
      <image path="/data/flight/IMG_0003_1.TIF" group="Green">
        <camera name="Multi_4.0_1280x960" id="1"/>
        <gps alt="502" lat="47.3002" lng="8.5004"/>
      </image>
      <image path="/data/flight/IMG_0003_2.TIF" group="Green">
        <camera name="Multi_4.0_1280x960"/>
        <gps alt="502" lat="47.3002" lng="8.5004"/>
      </image>
    </images>
    <processingArea>
      <geoCoord2D x="100" y="100"/>
      <geoCoord2D x="100" y="300"/>
      <geoCoord2D x="300" y="300"/>
      <geoCoord2D x="300" y="100"/>
      <z zMin="300" zMax="600.5"/>
    </processingArea>
    <indexRegions>
      <region name="field A">
        <poly><geoCoord2D x="0" y="0"/><geoCoord2D x="0" y="10"/><geoCoord2D x="10" y="10"/></poly>
      </region>
    </indexRegions>
    <indexClasses>
      <classInfo indexName="ndvi" regionName="field A" colorMapping="Jenks" palette="Spectral" paletteInvert="true" useMinMax="true" min="0.2" max="0.8">
        <class rate="120.5" comment="low"/>
        <class rate="-1" comment="high"/>
      </classInfo>
    </indexClasses>
    <objects>
      <object name="Flight" type="CAMERA_PATH" interpolation="1" duration="12.5" imposed_speed="3.25">
        <control_point pos_x="1" pos_y="2" pos_z="3" rot_x="0" rot_y="0" rot_z="0.6" rot_w="0.8" t="0"/>
        <control_point pos_x="4" pos_y="5" pos_z="6" rot_x="0" rot_y="0" rot_z="0" rot_w="1" t="12.5"/>
      </object>
      <object name="Box" type="CLIPPING_BOX" centerX="10.5" centerY="-20.25" centerZ="3" sizeX="5" sizeY="6" sizeZ="7" rotationZ="45" fresh="false"/>
      <object name="Facade" type="ORTHOPLANE" centerX="100.5" centerY="200.25" centerZ="30" rotationX="90" rotationY="0.5" rotationZ="-12.25" width="40" height="20" farPlane="5" backPlane="1" resolution="2.5" output_dsm="true" path="/data/out/facade.tif" aa_translation="false"/>
      <object name="Fence" type="LINE_STRIP" isUsedForDSM="true" isAutoOrientation="false" baseSetting="0" baseAltitude="NaN">
        <gcpId>0</gcpId>
        <gcpId>1</gcpId>
      </object>
      <object name="Span" type="SCALE" length="12.25" accuracy="0.005"><gcpId>0</gcpId><gcpId>1</gcpId></object>
      <object name="North" type="ORIENTATION" axis="2" accuracy="1.5"><gcpId>1</gcpId><gcpId>0</gcpId></object>
      <object name="Trees" type="POINT_GROUP" groupId="42" classificationId="5" locked="true"/>
    </objects>
  </inputs>
</velkad>
)")
        .arg(utm32nWkt(), arbitraryWkt());
}

QDomDocument parsed(const QString& text)
{
    QDomDocument doc;
    velkad::test::parsedXml(text, doc);
    return doc;
}

QString savedText(const Param& p)
{
    QString out;
    p.saveToString(out);
    return out;
}

using velkad::test::fileBytes;

} // namespace

namespace {

// The text between the first `<name>` (or `<name/>`) line and its end, both
// included, with the indentation of the first line; empty when absent.
QString section(const QString& doc, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\t*<%1(/>|>.*?</%1>)").arg(name),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(doc).captured(0);
}

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

Param loadedFromText(const QString& text, bool expectOk = true)
{
    Param p(QStringLiteral("site"), QStringLiteral("/nowhere"));
    EXPECT_EQ(p.parseDomDocument(parsed(text)), expectOk);
    return p;
}

// The hand-made project after one pass through the reader and the writer.
QString canonicalProject()
{
    return savedText(loadedFromText(handMadeProject()));
}

// A minimal document around the content of `inputs` (and of `options`).
QString doc(const QString& inputs, const QString& options = QString())
{
    return QStringLiteral("<?xml version=\"1.0\"?><velkad><options>%1</options><inputs>%2</inputs></velkad>")
        .arg(options, inputs);
}

} // namespace

// --- the document as a whole ----------------------------------------------------

TEST(ProjectFile, EmptyProjectHasTheExactDocumentFrame)
{
    Param p;
    p.inputs().imgCS = geo::CoordSystem(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltMslEgm96, 0.0));
    p.inputs().gcpCS = geo::CoordSystem(32, true, geo::VerticalDef(geo::AltGeoidHeight, 47.5));
    static_cast<geo::CoordSystem&>(p.inputs().outCS) = geo::CoordSystem(32, true, geo::VerticalDef(geo::AltArbitrary));
    geo::setFalseSouthOriented(true);
    QString text = savedText(p);
    geo::setFalseSouthOriented(false);

    // The option groups are the groups' own format; here only their place.
    const QString options = section(text, QStringLiteral("options"));
    ASSERT_FALSE(options.isEmpty());
    EXPECT_TRUE(options.startsWith(QStringLiteral("\t<options>\n\t\t<initial>\n"))) << options.left(40).toStdString();
    const int initial = options.indexOf(QStringLiteral("\n\t\t<initial>"));
    const int dense = options.indexOf(QStringLiteral("\n\t\t<dense>"));
    const int ortho = options.indexOf(QStringLiteral("\n\t\t<ortho>"));
    const int index = options.indexOf(QStringLiteral("\n\t\t<index>"));
    EXPECT_TRUE(initial >= 0 && initial < dense && dense < ortho && ortho < index);
    // The advanced form: expert options are written.
    EXPECT_TRUE(options.contains(QStringLiteral("<!--    Miscellaneous options    -->")));
    text.replace(options, QStringLiteral("\t<options/>"));

    const QString utm = esc(geo::CoordSystem(32, true).wkt());
    const QString wgs = esc(geo::CoordSystem(QStringLiteral("WGS84")).wkt());
    const QString expected = QStringLiteral(
                                 "<?xml version=\"1.0\"?>\n"
                                 "<velkad>\n"
                                 "\t<software>\n"
                                 "\t\t<projectVersion>3.0.17</projectVersion>\n"
                                 "\t\t<zrdVersion>9</zrdVersion>\n"
                                 "\t\t<cameraModelVersion>19</cameraModelVersion>\n"
                                 "\t</software>\n"
                                 "\t<options/>\n"
                                 "\t<inputs>\n"
                                 "\t\t<cameras/>\n"
                                 "\t\t<coordinateSystems>\n"
                                 "\t\t\t<southingWesting>false</southingWesting>\n"
                                 "\t\t\t<output>\n"
                                 "\t\t\t\t<WKT>%1</WKT>\n"
                                 "\t\t\t\t<verticalDef model=\"arbitrary\"/>\n"
                                 "\t\t\t</output>\n"
                                 "\t\t\t<gcp>\n"
                                 "\t\t\t\t<WKT>%1</WKT>\n"
                                 "\t\t\t\t<verticalDef model=\"geoidHeight\" geoidHeight=\"47.5\"/>\n"
                                 "\t\t\t</gcp>\n"
                                 "\t\t\t<image>\n"
                                 "\t\t\t\t<WKT>%2</WKT>\n"
                                 "\t\t\t\t<verticalDef model=\"egm96\"/>\n"
                                 "\t\t\t</image>\n"
                                 "\t\t</coordinateSystems>\n"
                                 "\t\t<gcps/>\n"
                                 "\t\t<images/>\n"
                                 "\t\t<indexRegions/>\n"
                                 "\t\t<indexClasses/>\n"
                                 "\t\t<objects/>\n"
                                 "\t</inputs>\n"
                                 "</velkad>\n")
                                 .arg(utm, wgs);
    EXPECT_EQ(text.toStdString(), expected.toStdString());
}

TEST(ProjectFile, CoordinateSystemSectionTexts)
{
    const QString arbitrary = arbitraryWkt();
    const QString utm = utm32nWkt();
    geo::SiteCalibration calibration;
    calibration.set(geo::CoordSystem(utm, geo::VerticalDef(geo::AltMslEgm2008)),
                    RigidTransform3D(RotationMatrix(0.1, -0.2, 0.3), Eigen::Vector3d(-537000.25, 12.5, -300), 1.0002));

    const struct {
        const char* what;
        QString outWkt;
        geo::VerticalDef outVert;
        bool calibrationEnabled;
        QString storedOut;
        QString expectedLines; // from southingWesting to the end of output
    } cases[] = {
        {"geoid heights with six significant digits", utm, geo::VerticalDef(geo::AltGeoidHeight, 1234567.891), false,
         QString(),
         "\t\t\t<southingWesting>true</southingWesting>\n\t\t\t<output>\n\t\t\t\t<WKT>" + esc(utm) +
             "</WKT>\n\t\t\t\t<verticalDef model=\"geoidHeight\" geoidHeight=\"1.23457e+06\"/>\n\t\t\t</output>\n"},
        {"switched-off output system keeps its marker", utm, geo::VerticalDef(geo::AltMslEgm84, 3.0), false,
         QStringLiteral("DISABLED_OUT_CS"),
         "\t\t\t<southingWesting>true</southingWesting>\n\t\t\t<output>\n\t\t\t\t<WKT>DISABLED_OUT_CS</WKT>\n"
         "\t\t\t\t<verticalDef model=\"egm84\"/>\n\t\t\t</output>\n"},
        {"site calibration of an arbitrary output system", arbitrary, geo::VerticalDef(geo::AltArbitrary), true,
         QString(),
         "\t\t\t<southingWesting>true</southingWesting>\n"
         "\t\t\t<siteCalibration>\n\t\t\t\t<wkt>" +
             esc(utm) +
             "</wkt>\n"
             "\t\t\t\t<verticalDef model=\"egm2008\"/>\n"
             "\t\t\t\t<transform transX=\"-537000.2500000000\" transY=\"12.5000000000\" transZ=\"-300.0000000000\" "
             "rotX=\"0.1000000000\" rotY=\"-0.2000000000\" rotZ=\"0.3000000000\" scale=\"1.0002000000\"/>\n"
             "\t\t\t</siteCalibration>\n"
             "\t\t\t<output>\n\t\t\t\t<WKT>" +
             esc(arbitrary) + "</WKT>\n\t\t\t\t<verticalDef model=\"arbitrary\"/>\n\t\t\t</output>\n"},
        {"disabled calibration is not written", arbitrary, geo::VerticalDef(geo::AltArbitrary), false, QString(),
         "\t\t\t<southingWesting>true</southingWesting>\n\t\t\t<output>\n\t\t\t\t<WKT>" + esc(arbitrary) +
             "</WKT>\n\t\t\t\t<verticalDef model=\"arbitrary\"/>\n\t\t\t</output>\n"},
        {"calibration of a projected output system is not written", utm, geo::VerticalDef(geo::AltArbitrary), true,
         QString(),
         "\t\t\t<southingWesting>true</southingWesting>\n\t\t\t<output>\n\t\t\t\t<WKT>" + esc(utm) +
             "</WKT>\n\t\t\t\t<verticalDef model=\"arbitrary\"/>\n\t\t\t</output>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Param p;
        static_cast<geo::CoordSystem&>(p.inputs().outCS) = geo::CoordSystem(c.outWkt, c.outVert);
        geo::SiteCalibration site = calibration;
        site.enable(c.calibrationEnabled);
        p.inputs().siteCalibration = site;
        if (!c.storedOut.isNull())
            p.outCSDef().wkt = c.storedOut;
        const QString cs = section(savedText(p), QStringLiteral("coordinateSystems"));
        const int from = cs.indexOf(QStringLiteral("\t\t\t<southingWesting>"));
        const int to = cs.indexOf(QStringLiteral("\t\t\t<gcp>"));
        ASSERT_TRUE(from > 0 && to > from);
        EXPECT_EQ(cs.mid(from, to - from).toStdString(), c.expectedLines.toStdString());

        // And back: the calibration and the marker survive a reload.
        Param back = loadedFromText(savedText(p));
        EXPECT_EQ(back.inputs().siteCalibration.enabled(), c.calibrationEnabled && c.outWkt == arbitrary);
        if (back.inputs().siteCalibration.enabled()) {
            const RigidTransform3D& t = back.inputs().siteCalibration.transf();
            EXPECT_THAT(t.R.matrix(), velkad::test::EigenNear(calibration.transf().R.matrix(), 1e-9));
            EXPECT_EQ(t.t, calibration.transf().t);
            EXPECT_EQ(t.s, 1.0002);
            EXPECT_EQ(back.inputs().siteCalibration.projCS().getUTMzone(), 32);
        }
        EXPECT_EQ(back.outCSDef().wkt == QLatin1String("DISABLED_OUT_CS"), !c.storedOut.isNull());
        // A switched-off output system is recomputed by the inputs on reading
        // (its vertical definition is not kept), so only the second writing
        // is the fixed point there.
        const QString again = savedText(loadedFromText(savedText(back)));
        EXPECT_EQ(again.toStdString(), savedText(back).toStdString());
        if (c.storedOut.isNull()) {
            EXPECT_EQ(savedText(back).toStdString(), savedText(p).toStdString());
        }
    }
}

TEST(ProjectFile, VerticalDefinitionElement)
{
    const struct {
        const char* xml;
        geo::VerticalDef expected;
    } reads[] = {
        {"<cs/>", geo::VerticalDef()},
        {"<cs><verticalDef/></cs>", geo::VerticalDef()},
        {"<cs><verticalDef model=\"egm96\"/></cs>", geo::VerticalDef(geo::AltMslEgm96, 0.0)},
        // The height is read whatever the model.
        {"<cs><verticalDef model=\"egm2008\" geoidHeight=\"12.5\"/></cs>", geo::VerticalDef(geo::AltMslEgm2008, 12.5)},
        {"<cs><verticalDef geoidHeight=\"-3\"/></cs>", geo::VerticalDef(geo::AltGeoidHeight, -3.0)},
        {"<cs><verticalDef model=\"arbitrary\" geoidHeight=\"x\"/></cs>", geo::VerticalDef(geo::AltArbitrary, 0.0)},
    };
    for (const auto& c : reads) {
        const QDomDocument d = parsed(QString::fromUtf8(c.xml));
        EXPECT_EQ(impl::readVertSystemDef(d.documentElement(), QStringLiteral("verticalDef")), c.expected) << c.xml;
    }
    const QDomDocument bad = parsed(QStringLiteral("<cs><verticalDef model=\"EGM96\"/></cs>"));
    EXPECT_THROW(impl::readVertSystemDef(bad.documentElement(), QStringLiteral("verticalDef")), text::bad_cast);
}

// --- round trips ---------------------------------------------------------------

TEST(ProjectFile, HandMadeProjectWithEveryElementIsRead)
{
    LogCapture log;
    const Param p = loadedFromText(handMadeProject());
    const Inputs& in = p.inputs();

    EXPECT_EQ(p.projectVersion(), QStringLiteral("3.0.10"));
    EXPECT_EQ(p.templateToLoad(), QStringLiteral("3D Maps"));
    EXPECT_EQ(p.initial().imageScale, 0.5);
    EXPECT_EQ(p.ortho().dsmMethod, OrthoParams::Triangulation);
    ASSERT_EQ(p.index().radiometricCalibrations.count(1), 1u);
    EXPECT_EQ(p.index().radiometricCalibrations.at(1).albedo, (std::vector<double>{0.18, 0.21}));

    ASSERT_EQ(in.cameras.size(), 3u);
    EXPECT_EQ(in.cameras.at(0).params.perspective.R3, -0.003);
    EXPECT_EQ(in.cameras.at(1).bands.size(), 1u);
    ASSERT_EQ(in.rigs.size(), 1u);
    EXPECT_EQ(in.rigs[0].name, QStringLiteral("Multi"));
    EXPECT_FALSE(in.rigs[0].adjustRefCamera);

    EXPECT_FALSE(geo::falseSouthOriented());
    EXPECT_TRUE(in.outCS.isArbitraryCS());
    EXPECT_EQ(in.outCS.vertDef(), geo::VerticalDef(geo::AltArbitrary, 0.0));
    EXPECT_EQ(in.gcpCS.getUTMzone(), 32);
    EXPECT_EQ(in.gcpCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 47.5));
    EXPECT_TRUE(in.imgCS.isWGS84());
    EXPECT_EQ(in.imgCS.vertDef(), geo::VerticalDef(geo::AltMslEgm96, 0.0));
    ASSERT_TRUE(in.siteCalibration.enabled());
    EXPECT_EQ(in.siteCalibration.transf().t, Eigen::Vector3d(-537000, -5238000, -300));
    EXPECT_EQ(in.siteCalibration.projCS().vertDef(), geo::VerticalDef(geo::AltMslEgm96, 0.0));

    ASSERT_EQ(in.gcps.size(), 3u);
    EXPECT_EQ(in.gcps.at(1).label, QStringLiteral("check & see"));

    ASSERT_EQ(in.images.size(), 4u);
    EXPECT_FALSE(in.images[1].enabled);
    EXPECT_EQ(in.images[0].marks.size(), 2u);
    EXPECT_EQ(in.images[2].cameraId, 1u);
    // Found by its camera name alone: the last model read under that name.
    EXPECT_EQ(in.images[3].cameraId, 2u);

    ASSERT_TRUE(p.hasRoi());
    EXPECT_EQ(p.roi()->name(), QStringLiteral("Processing Area"));
    EXPECT_EQ(p.roi()->roi().size(), 4u);
    EXPECT_EQ(p.roi()->altMin(), 300.0);
    EXPECT_EQ(p.roi()->altMax(), 600.5);
    EXPECT_FALSE(p.needsRoiConvertion());

    ASSERT_EQ(p.index().regions.size(), 1u);
    EXPECT_EQ(p.index().regions[0].name(), QStringLiteral("field A"));
    ASSERT_EQ(p.index().rangeInfos.size(), 1u);
    EXPECT_EQ(p.index().rangeInfos[0].count(), 2);

    EXPECT_EQ(in.objects.size(), 7u);
    for (const char* type : {"Camera Path", "Clipping Box", "Orthoplane", "Linestrip", "Scale Constraint",
                             "Orientation Constraint", "Point Group"}) {
        bool found = false;
        for (const auto& e : in.objects)
            found = found || e.second->typeName() == QLatin1String(type);
        EXPECT_TRUE(found) << type;
    }
}

TEST(ProjectFile, WrittenProjectReadsBackAndWritesByteIdentical)
{
    const QString first = velkad::test::tempPath("first.zrd");
    const QString second = velkad::test::tempPath("second.zrd");
    const Param p = loadedFromText(handMadeProject());
    ASSERT_TRUE(p.saveToFile(first));
    const QByteArray firstBytes = fileBytes(first);

    Param back;
    ASSERT_TRUE(back.loadFromFile(first));
    EXPECT_EQ(back.name(), QStringLiteral("first"));
    EXPECT_EQ(back.workspaceDir(), velkad::test::tempDir() + QLatin1Char('/'));
    ASSERT_TRUE(back.saveToFile(second));
    EXPECT_EQ(fileBytes(second), firstBytes);
    // The loaders check a file against the project schema first.
    EXPECT_TRUE(hasLatestFormat(first, ZrdProjectFile));
    const QString empty = velkad::test::tempPath("empty.zrd");
    ASSERT_TRUE(Param().saveToFile(empty));
    EXPECT_TRUE(hasLatestFormat(empty, ZrdProjectFile));

    // The file carries the encoding, the string does not; nothing else differs.
    QString text = QString::fromUtf8(firstBytes);
    ASSERT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velkad>\n")));
    text.replace(QStringLiteral(" encoding=\"UTF-8\""), QString());
    EXPECT_EQ(text, savedText(back));
    EXPECT_EQ(savedText(back), savedText(p));

    // The template request is consumed, the version kept as stored.
    EXPECT_FALSE(text.contains(QStringLiteral("loadTemplate")));
    EXPECT_TRUE(text.contains(QStringLiteral("<projectVersion>3.0.10</projectVersion>")));
    EXPECT_EQ(back.templateToLoad(), QString()); // a fresh set, and the file no longer names one
}

// Every stored option of every group away from its default, so that a key
// written and not read back shows as a difference.
ProcessingOptions everyOptionChanged()
{
    ProcessingOptions o;
    InitialParams& i = o.initial;
    i.runStep = false;
    i.keypointsImageScale = FeatureScaleCustom;
    i.imageScale = 0.5;
    i.keypointSelectionMethod = KeypointSelectorTargetedCount;
    i.numberOfKeypoints = 2500;
    i.internalParamOptimization = OptimIntLeading;
    i.externalParamOptimization = OptimExtSix;
    i.generateOrthoInReport = false;
    i.matchStrategy = MatchCustom;
    i.matchTimeNbNeighbours = 5;
    i.matchUseTriangulation = false;
    i.matchRelativeDistanceImages = -3.25;
    i.matchMtpMaxImagePair = 7;
    i.matchImageSimilarityMaxPairs = 3;
    i.matchTimeMultiCamera = 1;
    i.geometricallyVerifiedMatching = 1;
    i.calibrationMethod = CalibrationAlternative;
    i.optimizerType = OptimizerGeneric;
    i.rematchStrategy = RematchCustom;
    i.rematch = false;
    i.rematchOverlap = 0.5f;
    i.automaticSkyMasking = false;
    i.exportCameraParamsAATBBA = false;
    i.exportUndistortedImages = true;
    i.matchAll = true;
    i.targetCameraDist = 12.5;
    i.descriptorType = 1;
    i.minImageDist = 0.75;
    i.rigMatch = false;
    i.saveKMLReport = true;
    i.createThumbnails = false;
    i.threshAdd = 35;
    i.threshHom = 4.5;

    DenseParams& d = o.dense;
    d.runStep = false;
    d.pclImageDownscaleFactor = 2;
    d.pclImageMultiscale = false;
    d.pclDensity = 4;
    d.pclMinNoMatches = 5;
    d.pclExportLAS = false;
    d.pclExportLAZ = true;
    d.pclExportPLY = true;
    d.pclExportXYZ = true;
    d.pclExportXYZDelim = DelimSemicolon;
    d.pclExportMergeTiles = true;
    d.meshGenerate3dTexturedMesh = false;
    d.meshResolution = DenseParams::Custom;
    d.meshMaxOctreeDepth = 10;
    d.meshTextureSize = 4096;
    d.meshDecimationCriteria = DenseParams::Qualitative;
    d.meshMaxTriangles = 250000;
    d.meshDecimationStrategy = 0.1f;
    d.meshTextureColorBalancing = true;
    d.meshExportPLY = true;
    d.meshExportFBX = false;
    d.meshExportDXF = true;
    d.meshExportOSGB = true;
    d.meshExportOBJ = false;
    d.meshExportTiledOBJ = true;
    d.meshExportPDF3D = true;
    d.meshExportPDF3DLogoPath = QStringLiteral("/logos/a & b.png");
    d.pclWindowSize = 9;
    d.pclImageGroups = QStringList{QStringLiteral("rgb"), QStringLiteral("nir")};
    d.meshGeometryImageGroups = QStringList{QStringLiteral("rgb")};
    d.meshTextureImageGroups = QStringList{QString(), QStringLiteral("thermal")};
    d.pclUseProcessingArea = false;
    d.pclUseAnnotations = false;
    d.pclLimitDepthAutomatically = true;
    d.pclTerrainClassf = true;
    d.pclTerrainClassfMinLength = 0.25;
    d.pclTerrainClassfMaxLength = 150.0;
    d.pclTerrainClassfMinHeight = 0.5;
    d.meshSampleDensityDivider = 3;
    d.addOnUseSGM = true;
    d.addOnSGMOptimizeForDSM = false;
    d.addOnSGMOverlapForward = 80;
    d.addOnSGMOverlapSideward = 60;

    OrthoParams& r = o.ortho;
    r.runStep = false;
    r.orthoResolution.setCm(2.5);
    r.dsmFilterUseNoiseFilter = false;
    r.dsmFilterUseSmoothing = false;
    r.dsmFilterSmoothingType = 0;
    r.dsmTIFF = false;
    r.dsmMethod = OrthoParams::Triangulation;
    r.dsmTIFFMergeTiles = false;
    r.mosaicTIFF = false;
    r.mosaicTIFFMergeTiles = false;
    r.mosaicTIFFNoTransparency = true;
    r.mosaicKML = true;
    r.gridDsmXYZ = true;
    r.gridDsmXYZDelim = DelimComma;
    r.gridDsmLAS = true;
    r.gridDsmLAZ = true;
    r.gridDsmGridSpacing.setCm(50.0);
    r.contourSHP = true;
    r.contourPDF = true;
    r.contourDXF = true;
    r.contourBase = 1.5;
    r.contourElevationInterval = 2.5;
    r.contourResolution.setCm(75.0);
    r.contourMinLineSize = 12;
    r.meanResolution.setCm(3.25);
    r.mosaicVisib = false;
    r.mosaicGainc = false;
    r.dsmPNG = true;

    IndexParams& x = o.index;
    zomrf::RadiometricCalibration calibration;
    calibration.imagePath = QStringLiteral("/img/target.tif");
    calibration.albedo = {0.25, 0.5};
    x.radiometricCalibrations = {{0, calibration}};
    x.indexResolution.setCm(4.5);
    x.indexDownsamplingMethod = Quantile75;
    x.indexReflectance = true;
    x.indexReflectanceMergeTiles = true;
    IndexFormula ndvi(QStringLiteral("ndvi"), QStringLiteral("(nir - red) / (nir + red)"),
                      IndexFormula::ProjectDefined);
    ndvi.setEnabled(true);
    ndvi.setStatus(EvaluationStatus(EvaluationStatus::Ok));
    x.formulas.formulas() << ndvi;
    x.indexExportPointSHP = true;
    x.indexExportPointSHPGridSize.setCm(150.0);
    x.indexExportPolygonSHP = true;
    x.indexExportPolygonSHPGridSize.setCm(300.0);
    return o;
}

// Every field of the table differs from its default in `changed` (the
// fixture covers the table) and reads back as written.
template <class Group>
void expectEveryFieldReadBack(const Group& changed, const Group& read)
{
    for (const auto& field : Group::fields()) {
        EXPECT_FALSE(field.isDefault(changed)) << "not changed by the fixture: " << field.key().toStdString();
        EXPECT_TRUE(field.same(read, changed)) << "written, not read back: " << field.key().toStdString();
    }
}

TEST(ProjectFile, EveryOptionOfEveryGroupReadsBack)
{
    Param p(QStringLiteral("site"), QStringLiteral("/nowhere"));
    p.processingOptions() = everyOptionChanged();
    const QString text = savedText(p);
    const Param back = loadedFromText(text);
    const ProcessingOptions& written = p.processingOptions();
    const ProcessingOptions& read = back.processingOptions();
    EXPECT_TRUE(read.initial == written.initial);
    EXPECT_EQ(read.initial.automaticSkyMasking, written.initial.automaticSkyMasking); // not in the equality
    EXPECT_TRUE(read.dense == written.dense);
    EXPECT_TRUE(read.ortho == written.ortho);
    EXPECT_TRUE(read.index == written.index);
    EXPECT_TRUE(savedText(back) == text);

    expectEveryFieldReadBack(written.initial, read.initial);
    expectEveryFieldReadBack(written.dense, read.dense);
    expectEveryFieldReadBack(written.ortho, read.ortho);
    expectEveryFieldReadBack(written.index, read.index);
}

TEST(ProjectFile, CommentsAndForeignElementsBetweenEntriesLoseNothing)
{
    const QString canonical = canonicalProject();
    // Before every entry of every list, and before every section of inputs: a
    // comment and an element the reader does not know.
    QString noisy = canonical;
    const QRegularExpression entry(
        QStringLiteral("\\n(\\t+)<(camera |rig |GCP |image |object |region |classInfo |cameras|coordinateSystems|"
                       "gcps|images|processingArea|indexRegions|indexClasses|objects|output|gcp>|image>)"));
    noisy.replace(entry, QStringLiteral("\n\\1<!-- note -->\n\\1<remark kind=\"foreign\"><image path=\"/x.jpg\"/></remark>"
                                        "\n\\1<\\2"));
    ASSERT_GT(noisy.count(QStringLiteral("<!-- note -->")), 30);

    const Param p = loadedFromText(noisy);
    EXPECT_EQ(p.inputs().images.size(), 4u);
    EXPECT_EQ(p.inputs().cameras.size(), 3u);
    EXPECT_EQ(p.inputs().gcps.size(), 3u);
    EXPECT_EQ(p.inputs().objects.size(), 7u);
    EXPECT_EQ(savedText(p).toStdString(), canonical.toStdString());
}

TEST(ProjectFile, SectionsAreFoundByNameInAnyOrderAndOnlyTheFirstCounts)
{
    const QString images = QStringLiteral(
        "<images><image path=\"/a.jpg\" group=\"g\"><camera name=\"c\"/></image></images>");
    const QString gcps = QStringLiteral("<gcps><GCP label=\"p\" id=\"4\"/></gcps>");
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\"?><velkad><inputs><unknown/>%1%2%3"
                             "<images><image path=\"/second.jpg\"/></images></inputs>"
                             "<software><projectVersion>2.1.0</projectVersion></software>"
                             "<options><ortho><dsmMethod>Triangulation</dsmMethod></ortho></options>"
                             "<inputs><images><image path=\"/other.jpg\"/></images></inputs></velkad>")
                             .arg(gcps, QStringLiteral("<!-- between -->"), images);
    const Param p = loadedFromText(text);
    ASSERT_EQ(p.inputs().images.size(), 1u);
    EXPECT_EQ(p.inputs().images[0].path, QStringLiteral("/a.jpg"));
    EXPECT_EQ(p.inputs().gcps.size(), 1u);
    EXPECT_EQ(p.projectVersion(), QStringLiteral("2.1.0"));
    EXPECT_EQ(p.ortho().dsmMethod, OrthoParams::Triangulation);
}

// --- reading rules ---------------------------------------------------------------

TEST(ProjectFile, OnlyADeclarationFollowedByTheRootIsAccepted)
{
    const struct {
        const char* what;
        const char* xml;
        bool ok;
    } cases[] = {
        {"declaration and root", "<?xml version=\"1.0\"?><velkad/>", true},
        {"declaration, blank line, root", "<?xml version=\"1.0\"?>\n\n<velkad/>", true},
        {"no declaration", "<velkad/>", false},
        {"comment first", "<!-- c --><velkad/>", false},
        {"comment between declaration and root", "<?xml version=\"1.0\"?><!-- c --><velkad/>", false},
        {"processing instruction before root", "<?xml version=\"1.0\"?><?style x?><velkad/>", false},
        {"other root", "<?xml version=\"1.0\"?><zomratmpl/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Param p(QStringLiteral("site"), QStringLiteral("/nowhere"));
        EXPECT_EQ(p.parseDomDocument(parsed(QString::fromUtf8(c.xml))), c.ok);
    }
}

TEST(ProjectFile, EmptyRootReadsAsAnEmptyProjectWithDefaults)
{
    Param p(QStringLiteral("site"), QStringLiteral("/nowhere"));
    p.inputs().addImage(InputImage(QStringLiteral("/old.jpg"), QString(), GeoData(), ExifInfo(), kNoCameraId, {}));
    p.setOutputRoi({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)});
    p.ortho().dsmMethod = OrthoParams::Triangulation;
    geo::setFalseSouthOriented(true);
    ASSERT_TRUE(p.parseDomDocument(parsed(QStringLiteral("<?xml version=\"1.0\"?><velkad/>"))));
    // Inputs, area and false-south setting are reset; options and version kept.
    EXPECT_TRUE(p.inputs().images.empty());
    EXPECT_FALSE(p.hasRoi());
    EXPECT_FALSE(geo::falseSouthOriented());
    EXPECT_EQ(p.ortho().dsmMethod, OrthoParams::Triangulation);
    EXPECT_EQ(p.projectVersion(), Param::version());

    // southingWesting false is the only way to the false-south setting.
    ASSERT_TRUE(p.parseDomDocument(parsed(
        doc(QStringLiteral("<coordinateSystems><southingWesting>false</southingWesting></coordinateSystems>")))));
    EXPECT_TRUE(geo::falseSouthOriented());
    ASSERT_TRUE(p.parseDomDocument(parsed(doc(QString()))));
    EXPECT_FALSE(geo::falseSouthOriented());
}

TEST(ProjectFile, ConversionErrorsFailTheLoadWithTheirMessage)
{
    const struct {
        const char* what;
        QString xml;
        const char* message;
    } cases[] = {
        {"duplicated image",
         doc(QStringLiteral("<images><image path=\"/d/a.jpg\"/><image path=\"/d/b.jpg\"/><image path=\"/d/a.jpg\"/>"
                            "</images>")),
         "Error during zrd loading: Error adding duplicated image: a.jpg"},
        {"DSM method text", doc(QString(), QStringLiteral("<ortho><dsmMethod>Kriging</dsmMethod></ortho>")),
         "Error during zrd loading: Error converting from text to DSMType: Kriging"},
        {"vertical reference text",
         doc(QStringLiteral("<coordinateSystems><gcp><verticalDef model=\"mars\"/></gcp></coordinateSystems>")),
         "Error during zrd loading: Error converting from text to AltReference: mars"},
        {"GCP type text", doc(QStringLiteral("<gcps><GCP label=\"a\" type=\"GCP_4D\"/></gcps>")),
         "Error during zrd loading: Error converting from text to GCPType: GCP_4D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Param p = loadedFromText(c.xml, false);
        EXPECT_TRUE(log.has(log::error, QString::fromUtf8(c.message)));
        // What was read stays; the set stays usable.
        QString text;
        p.saveToString(text);
        EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml")));
    }
}

TEST(ProjectFile, ImagesFindTheirCameraModel)
{
    const QString cameras = QStringLiteral(
        "<cameras><camera id=\"5\" name=\"A\"><image width=\"10\" height=\"10\"/></camera></cameras>");
    const QString images = QStringLiteral(
        "<images>"
        "<image path=\"/1.jpg\"><camera name=\"A\" id=\"5\"/></image>"  // by id
        "<image path=\"/2.jpg\"><camera name=\"A\"/></image>"           // by name
        "<image path=\"/3.jpg\"><camera name=\"B\"/></image>"           // new model B
        "<image path=\"/4.jpg\"><camera name=\"B\"/></image>"           // shares B
        "<image path=\"/5.jpg\"/>"                                      // new model "none"
        "<image path=\"/6.jpg\"><camera/></image>"                      // shares "none"
        "<image path=\"/7.jpg\"><camera name=\"A\" id=\"9\"/></image>"  // unknown id: new model 9
        "</images>");
    const Param p = loadedFromText(doc(cameras + images));
    const Inputs& in = p.inputs();
    ASSERT_EQ(in.images.size(), 7u);
    EXPECT_EQ(in.images[0].cameraId, 5u);
    EXPECT_EQ(in.images[1].cameraId, 5u);
    const std::uint64_t b = in.images[2].cameraId;
    EXPECT_EQ(in.cameras.at(b).name(), QStringLiteral("B"));
    EXPECT_EQ(in.images[3].cameraId, b);
    const std::uint64_t none = in.images[4].cameraId;
    EXPECT_EQ(in.cameras.at(none).name(), QString());
    EXPECT_NE(none, b);
    EXPECT_EQ(in.images[5].cameraId, none);
    EXPECT_EQ(in.images[6].cameraId, 9u);
    EXPECT_EQ(in.cameras.at(9).name(), QStringLiteral("A"));
    EXPECT_EQ(in.cameras.size(), 4u);
}

TEST(ProjectFile, ProcessingAreaRules)
{
    const struct {
        const char* what;
        const char* content;
        std::size_t ringSize;
        bool geographic;
        bool written;
    } cases[] = {
        {"square", "<geoCoord2D x=\"0\" y=\"0\"/><geoCoord2D x=\"0\" y=\"5\"/><geoCoord2D x=\"5\" y=\"5\"/>", 3, false,
         true},
        {"in latitude and longitude",
         "<geoCoord2D lat=\"47.3\" lng=\"8.5\"/><geoCoord2D lat=\"47.4\" lon=\"8.5\"/><geoCoord2D lat=\"47.4\" "
         "lng=\"8.6\"/>",
         3, true, true},
        {"two points", "<geoCoord2D x=\"0\" y=\"0\"/><geoCoord2D x=\"0\" y=\"5\"/>", 2, false, false},
        // Three points of which the last closes the ring enclose nothing.
        {"closed segment", "<geoCoord2D x=\"0\" y=\"0\"/><geoCoord2D x=\"0\" y=\"5\"/><geoCoord2D x=\"0\" y=\"0\"/>", 3,
         false, false},
        {"no vertex", "<z zMin=\"1\" zMax=\"2\"/>", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Param p = loadedFromText(
            doc(QStringLiteral("<processingArea>%1</processingArea>").arg(QString::fromUtf8(c.content))));
        ASSERT_TRUE(p.hasRoi());
        EXPECT_EQ(p.roi()->roi().size(), c.ringSize);
        EXPECT_EQ(p.needsRoiConvertion(), c.geographic);
        const QString text = savedText(p);
        EXPECT_EQ(text.contains(QStringLiteral("<processingArea>")), c.written);
        if (c.geographic) {
            EXPECT_EQ(p.roi()->roi()[0], Eigen::Vector2d(8.5, 47.3));
        }
        // What is written reads back as the same area; what is not, as none.
        const Param back = loadedFromText(text);
        EXPECT_EQ(back.hasRoi(), c.written);
        EXPECT_EQ(savedText(back), text);
    }

    // Without the element, no area and the flag keeps its value.
    const Param none = loadedFromText(doc(QString()));
    EXPECT_FALSE(none.hasRoi());
}

TEST(ProjectFile, SiteCalibrationWithIdentityTransformStaysDisabled)
{
    const QString cs = QStringLiteral(
                           "<coordinateSystems><siteCalibration><wkt>%1</wkt><transform scale=\"1\"/>"
                           "</siteCalibration><output><WKT>%2</WKT></output></coordinateSystems>")
                           .arg(esc(utm32nWkt()), esc(arbitraryWkt()));
    const Param p = loadedFromText(doc(cs));
    EXPECT_FALSE(p.inputs().siteCalibration.enabled());
    EXPECT_FALSE(savedText(p).contains(QStringLiteral("siteCalibration")));
}

// --- damaged files ------------------------------------------------------------------

TEST(ProjectFile, DamagedFilesFailToLoadAndNeverCrash)
{
    const QByteArray good = canonicalProject().toUtf8();
    const int rootEnd = good.lastIndexOf("</velkad>") + int(qstrlen("</velkad>"));
    const QString path = velkad::test::tempPath("damaged.zrd");

    // Parsed in memory as the file reader parses (strict XML, no DTD); a few
    // go through real files below.
    auto load = [&](const QByteArray& bytes) {
        Param p(QStringLiteral("site"), velkad::test::tempDir());
        QXmlStreamReader reader(bytes);
        QDomDocument d;
        const bool ok = d.setContent(&reader, false) && p.parseDomDocument(d);
        QString text;
        p.saveToString(text); // whatever was read is still a usable set
        return ok;
    };
    auto loadFile = [&](const QByteArray& bytes) {
        velkad::test::putFile(path, bytes);
        Param p;
        return p.loadFromFile(path);
    };

    // Cut anywhere before the end of the root: never loads.
    const int step = std::max(1, good.size() / 200);
    for (int cut = 0; cut < rootEnd; cut += step)
        EXPECT_FALSE(load(good.left(cut))) << "cut at " << cut;
    EXPECT_FALSE(load(good.left(rootEnd - 1)));

    // A '<' put anywhere outside the comments of the option groups breaks the
    // structure: never loads.
    std::vector<bool> inComment(good.size(), false);
    for (int from = good.indexOf("<!--"); from >= 0; from = good.indexOf("<!--", from + 1))
        for (int i = from; i < good.indexOf("-->", from) + 3; ++i)
            inComment[i] = true;
    for (int at = 0; at < good.size(); at += step) {
        if (inComment[at] || good[at] == '<')
            continue;
        QByteArray bad = good;
        bad[at] = '<';
        EXPECT_FALSE(load(bad)) << "'<' at " << at << ": " << good.mid(at - 30, 60).toStdString();
    }

    // Random bytes at random places: whatever the result, no crash, and a
    // set that loads writes a document that loads again.
    std::uniform_int_distribution<int> pos(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int k = 0; k < 300; ++k) {
        QByteArray bad = good;
        for (int n = 0; n < 1 + k % 3; ++n)
            bad[pos(velkad::test::rng())] = char(byte(velkad::test::rng()));
        Param p;
        QXmlStreamReader reader(bad);
        QDomDocument d;
        if (d.setContent(&reader, false) && p.parseDomDocument(d)) {
            Param again;
            EXPECT_TRUE(again.parseDomDocument(parsed(savedText(p))));
        }
    }

    // The same through files.
    EXPECT_FALSE(loadFile(good.left(good.size() / 2)));
    QByteArray flipped = good;
    flipped[good.indexOf("<images>") + 3] = '<';
    EXPECT_FALSE(loadFile(flipped));
    EXPECT_TRUE(loadFile(good));
}

// --- saving -----------------------------------------------------------------------

namespace {

// Caps the size of files this process may write, and restores the cap.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN); // fail the write instead of killing the process
        rlimit capped = m_old;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(ProjectFile, FailedSavesReturnFalseAndKeepTheOldFile)
{
    const QString path = velkad::test::tempPath("site.zrd");
    Param p = loadedFromText(handMadeProject());
    ASSERT_TRUE(p.saveToFile(path));
    const QByteArray old = fileBytes(path);
    p.setName(QStringLiteral("changed")); // not in the file; the images are
    p.inputs().images.pop_back();

    {
        SCOPED_TRACE("disk full");
        FileSizeCap cap(4096);
        EXPECT_FALSE(p.saveToFile(path));
    }
    EXPECT_EQ(fileBytes(path), old);
    EXPECT_EQ(entries(velkad::test::tempDir()), QStringList{QStringLiteral("site.zrd")});

    {
        SCOPED_TRACE("a value without a text form");
        Param broken = p;
        broken.ortho().dsmMethod = static_cast<OrthoParams::DSMType>(7);
        LogCapture log;
        EXPECT_FALSE(broken.saveToFile(path));
        EXPECT_EQ(fileBytes(path), old);
        EXPECT_EQ(entries(velkad::test::tempDir()), QStringList{QStringLiteral("site.zrd")});
        QString text = QStringLiteral("stale");
        broken.saveToString(text);
        EXPECT_TRUE(text.isEmpty()); // never half a document
    }

    // Places that cannot be written at all.
    EXPECT_FALSE(p.saveToFile(velkad::test::tempPath("missing/dir/site.zrd")));
    EXPECT_FALSE(p.saveToFile(velkad::test::tempDir()));
    EXPECT_FALSE(p.saveToFile(path + QStringLiteral("/below-a-file.zrd")));
    EXPECT_EQ(fileBytes(path), old);

    // A successful save replaces the file.
    ASSERT_TRUE(p.saveToFile(path));
    EXPECT_NE(fileBytes(path), old);
    EXPECT_EQ(entries(velkad::test::tempDir()), QStringList{QStringLiteral("site.zrd")});
}
