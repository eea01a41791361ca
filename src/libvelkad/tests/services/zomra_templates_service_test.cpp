#include "libvelkad/services/zomra_templates_service.h"

#include "libvelkad/tests/services/log_line_recorder.h"
#include "velkad/test/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using velkad::TemplatesService;

namespace {

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray templateText(const char* version)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zomratmpl>\n\t<information>\n\t\t<version>") + version
           + "</version>\n\t\t<zrdVersion>9</zrdVersion>\n\t</information>\n\t<initial>\n\t\t<matchStrategy>AutoOblique"
             "</matchStrategy>\n\t</initial>\n\t<dense>\n\t</dense>\n\t<ortho>\n\t</ortho>\n\t<index>\n\t</index>\n</zomratmpl>\n";
}

QStringList displayNames(const TemplatesService& s)
{
    QStringList names;
    for (const auto& t : s.getTemplates())
        names << t.name();
    return names;
}

} // namespace

TEST(TemplatesService, PredefinedTemplatesLoadInListOrder)
{
    TemplatesService s;
    EXPECT_EQ(s.loadPredefinedTemplates(), 10);
    EXPECT_EQ(displayNames(s),
              (QStringList{"3D Maps", "3D Models", "Ag Multispectral", "Ag Modified Camera", "Ag RGB",
                           "3D Maps - Rapid/Low Res", "3D Models - Rapid/Low Res", "Ag Modified Camera - Rapid/Low Res",
                           "Ag RGB - Rapid/Low Res", "Thermal Camera"}));
    EXPECT_EQ(s.getTemplates()[1].shortName(), "3d-models");
    EXPECT_EQ(s.getTemplates()[1].processingOptions().initial.matchStrategy, zomra::MatchAutoOblique);
    EXPECT_FALSE(s.getTemplates()[1].processingOptions().ortho.runStep);
    EXPECT_EQ(s.getTemplates()[9].type(), zomra::TemplateType::Advanced);
    EXPECT_FALSE(s.getTemplates()[0].isUserDefined());

    velkad::test::LogLineRecorder log;
    EXPECT_EQ(s.loadPredefinedTemplates(), 0);
    EXPECT_EQ(log.lines().filter("6:template ").size(), 10);
    EXPECT_TRUE(log.contains("template 3d-maps already inserted"));
}

TEST(TemplatesService, LookupsAndApplication)
{
    TemplatesService s;
    s.loadPredefinedTemplates();
    EXPECT_TRUE(s.exists("3d-maps"));
    EXPECT_TRUE(s.exists("3D Maps"));
    EXPECT_THROW(s.getTemplate("3d-maps"), std::out_of_range);
    EXPECT_EQ(s.getTemplate("3D Models").shortName(), "3d-models");

    zomra::ProcessingOptions options;
    EXPECT_EQ(s.matchWith(options, nullptr), "3D Maps");
    velkad::test::LogLineRecorder log;
    EXPECT_TRUE(s.applyTemplateToOptions("3d-models", options, nullptr));
    EXPECT_TRUE(log.contains("3:Applying template: 3D Models"));
    EXPECT_EQ(options.initial.matchStrategy, zomra::MatchAutoOblique);
    EXPECT_FALSE(s.applyTemplateToOptions("nothing", options, nullptr));
}

TEST(TemplatesService, EditsOfTheList)
{
    TemplatesService s;
    s.loadPredefinedTemplates();
    const zomra::ProcessingOptions options;
    EXPECT_FALSE(s.addTemplate("", "", options));
    EXPECT_FALSE(s.addTemplate("3D Maps", "", options));
    EXPECT_TRUE(s.addTemplate("mine", "info", options));
    EXPECT_TRUE(s.getTemplate("mine").isUserDefined());
    EXPECT_EQ(s.matchWith(options, nullptr), "3D Maps"); // predefined wins

    EXPECT_FALSE(s.renameTemplate("3D Maps", "maps"));      // predefined
    EXPECT_FALSE(s.renameTemplate("absent", "3d-models"));  // new name exists
    EXPECT_TRUE(s.renameTemplate("mine", "yours"));
    EXPECT_EQ(s.getTemplate("yours").shortName(), "yours");
    EXPECT_TRUE(s.setInfoToTemplate("3d-maps", "x"));
    EXPECT_EQ(s.getTemplates()[0].info(), "x");

    zomra::ProcessingOptions changed;
    changed.ortho.runStep = false;
    EXPECT_TRUE(s.saveOptionsInTemplate("yours", changed));
    EXPECT_FALSE(s.getTemplate("yours").processingOptions().ortho.runStep);
    EXPECT_FALSE(s.removeTemplate(""));
    EXPECT_TRUE(s.removeTemplate("3D Models"));
    EXPECT_EQ(s.getTemplates().size(), 10u);
    EXPECT_EQ(s.getTemplates()[1].shortName(), "ag-multispectral");
    s.clean();
    EXPECT_TRUE(s.getTemplates().empty());
    EXPECT_TRUE(s.userTemplatesFolder.isEmpty());
}

// Display names become file names in the user template folder: names that
// would leave the folder or cannot be file names are refused.
TEST(TemplatesService, UnsafeNamesAreRefused)
{
    TemplatesService s;
    const zomra::ProcessingOptions options;
    for (const char* name : {"..", ".", "../evil", "a/b", "a\\b", "x:y", "bad\nname", "  "})
        EXPECT_FALSE(s.addTemplate(name, "", options)) << name;
    EXPECT_TRUE(s.addTemplate("good name", "", options));
    EXPECT_FALSE(s.renameTemplate("good name", "../../etc/x"));
    EXPECT_EQ(s.templateFilePath("good name"), QString()); // no folder recorded yet
    s.userTemplatesFolder = velkad::test::tempDir() + "/t/";
    EXPECT_EQ(s.templateFilePath("good name"), QDir::cleanPath(velkad::test::tempDir() + "/t/good name.tmpl"));
    EXPECT_EQ(s.templateFilePath("../x"), QString());
}

TEST(TemplatesService, ImportTemplateFiles)
{
    const QString dir = velkad::test::tempDir();
    TemplatesService s;
    velkad::test::LogLineRecorder log;
    EXPECT_FALSE(s.importTemplate(dir + "/missing.tmpl"));
    EXPECT_TRUE(log.lines().isEmpty());
    writeFile(dir + "/my.tpl.v2.tmpl", templateText("3.0.17"));
    EXPECT_TRUE(s.importTemplate(dir + "/my.tpl.v2.tmpl"));
    EXPECT_EQ(s.getTemplate("my").processingOptions().initial.matchStrategy, zomra::MatchAutoOblique);
    QDir().mkpath(dir + "/b");
    writeFile(dir + "/b/my.tmpl", templateText("3.0.17"));
    EXPECT_FALSE(s.importTemplate(dir + "/b/my.tmpl"));
    EXPECT_TRUE(log.contains("6:template " + dir + "/b/my.tmpl already inserted"));
    writeFile(dir + "/broken.tmpl", "not xml");
    EXPECT_FALSE(s.importTemplate(dir + "/broken.tmpl"));
    EXPECT_TRUE(log.contains("7:template " + dir + "/broken.tmpl could not be read."));
}

TEST(TemplatesService, UserFolderIsCreatedAndOldTemplatesMove)
{
    const QString root = velkad::test::tempDir();
    const QString user = root + "/templates/2.2/";
    {
        TemplatesService s;
        velkad::test::LogLineRecorder log;
        EXPECT_EQ(s.loadUserTemplates(user, root + "/templates"), 0);
        EXPECT_TRUE(log.contains("3:Loading user-defined templates from: " + user));
        EXPECT_TRUE(log.contains("3:User-defined templates folder does not exist. It will be created in: " + user));
        EXPECT_TRUE(QDir(user).exists());
        EXPECT_EQ(s.userTemplatesFolder, user);
    }
    // An old file whose copy is already in the user folder is not converted again and goes.
    writeFile(root + "/templates/a.tmpl", templateText("3.0.17"));
    writeFile(user + "a.tmpl", templateText("3.0.17"));
    // An old file in the current format is moved into the user folder.
    writeFile(root + "/templates/b.tmpl", templateText("3.0.17"));
    // A newer file is refused and stays where it is.
    writeFile(root + "/templates/c.tmpl", templateText("9.0.0"));
    TemplatesService s;
    velkad::test::LogLineRecorder log;
    EXPECT_EQ(s.loadUserTemplates(user, root + "/templates"), 2);
    EXPECT_TRUE(log.contains("has been already converter to latest format"));
    EXPECT_TRUE(log.contains("7:Error e5000b:"));
    EXPECT_FALSE(QFile::exists(root + "/templates/a.tmpl"));
    EXPECT_FALSE(QFile::exists(root + "/templates/b.tmpl"));
    EXPECT_TRUE(QFile::exists(user + "b.tmpl"));
    EXPECT_TRUE(QFile::exists(root + "/templates/c.tmpl"));
    EXPECT_TRUE(s.exists("a") && s.exists("b") && !s.exists("c"));
}

TEST(TemplatesService, FormatGateMessages)
{
    const QString dir = velkad::test::tempDir();
    QString message;
    writeFile(dir + "/new.tmpl", templateText("9.0.0"));
    EXPECT_FALSE(velkad::checkTemplateFormatAndConvert(dir + "/new.tmpl", dir + "/new.tmpl", message));
    EXPECT_TRUE(message.startsWith("Error e5000b:\n\nCannot import template " + dir + "/new.tmpl."));
    writeFile(dir + "/invalid.tmpl",
              "<?xml version=\"1.0\"?>\n<zomratmpl><information><version>3.0.17</version></information><bogus/></zomratmpl>\n");
    message.clear();
    EXPECT_FALSE(velkad::checkTemplateFormatAndConvert(dir + "/invalid.tmpl", dir + "/invalid.tmpl", message));
    EXPECT_TRUE(message.startsWith("Error e5000")) << message.toStdString();
    writeFile(dir + "/ok.tmpl", templateText("3.0.17"));
    EXPECT_TRUE(velkad::checkTemplateFormatAndConvert(dir + "/ok.tmpl", dir + "/ok.tmpl", message));
    message.clear();
    EXPECT_FALSE(velkad::checkTemplateFormatAndConvert(dir + "/absent.tmpl", dir + "/absent.tmpl", message));
    EXPECT_TRUE(message.startsWith("Error e5000")) << message.toStdString();
}
