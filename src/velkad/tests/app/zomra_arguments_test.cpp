#include "velkad/app/zomra_application.h"
#include "velkad/app/zomra_arguments.h"

#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"
#include "velkad/test/LogCapture.h"
#include "velkad/test/TestSupport.h"

#include <zomra/framework/ServiceRecorders.h>

#include <QDir>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace zomra;

namespace {

struct Parsed {
    std::optional<int> status;
    std::string out;
    std::string err;
    Arguments args;
};

Parsed parse(std::vector<const char*> argv)
{
    argv.insert(argv.begin(), "/opt/bin/velkad");
    Parsed p;
    std::ostringstream out, err;
    p.status = p.args.parse(int(argv.size()), argv.data(), out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

struct StopCase {
    const char* name;
    std::vector<const char*> argv;
    int status;
    const char* errPart; // in the standard error text
    const char* outPart; // in the standard output text
};

class ArgumentsStop : public ::testing::TestWithParam<StopCase> {};

} // namespace

TEST_P(ArgumentsStop, EndsWithItsStatusAndText)
{
    const StopCase& c = GetParam();
    const Parsed p = parse(c.argv);
    ASSERT_TRUE(p.status.has_value());
    EXPECT_EQ(*p.status, c.status);
    EXPECT_NE(p.err.find(c.errPart), std::string::npos) << p.err;
    EXPECT_NE(p.out.find(c.outPart), std::string::npos) << p.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentsStop,
    ::testing::Values(
        StopCase{"Help", {"--help"}, 0, "Usage: velkad [options] [projectFile]\n", ""},
        StopCase{"HelpBeforeConflict", {"-h", "--cam-param-project", "--cam-param-db"}, 0, "\nX11 options:\n", ""},
        StopCase{"Version", {"--version"}, 0, "", "velkad 3.0.17\n"},
        StopCase{"Conflict", {"--cam-param-project", "--cam-param-db"}, 1,
                 "Error e0085: Conflicting options --cam-param-project and --cam-param-db cannot be used together.", ""},
        StopCase{"UnknownOption", {"--no-such-option"}, 1, "no-such-option", ""},
        StopCase{"MaxCpusNotANumber", {"--max-cpus", "many"}, 1, "max-cpus", ""},
        StopCase{"MaxCpusWithoutValue", {"--max-cpus"}, 1, "max-cpus", ""},
        StopCase{"SecondProjectFile", {"a.zrd", "b.zrd"}, 1, "Error", ""},
        StopCase{"UnknownRigMode", {"--rig-proc", "no such mode"}, 1, "Error", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, EvaluatesOptions)
{
    {
        const Parsed p = parse({"--ortho"});
        ASSERT_FALSE(p.status);
        EXPECT_TRUE(p.args.run);
        EXPECT_EQ(p.args.steps, 4);
        EXPECT_EQ(p.args.mode, Arguments::kModeGui);
        EXPECT_FALSE(p.args.enableStdout);
    }
    {
        const Parsed p = parse({"-c", "--close-gui", "--stdout", "--no-stdout", "rel/p.zrd"});
        ASSERT_FALSE(p.status);
        EXPECT_EQ(p.args.mode, Arguments::kModeCmdLine);
        EXPECT_FALSE(p.args.enableStdout);
        EXPECT_EQ(p.args.projectFile, QDir::current().absoluteFilePath("rel/p.zrd"));
    }
    {
        const Parsed p = parse({"--close-gui", "--cmdline"});
        EXPECT_EQ(p.args.mode, Arguments::kModeCmdLine);
        EXPECT_TRUE(p.args.enableStdout);
    }
    {
        const Parsed p = parse({"--close-gui", "--cam-bands", "Red edge, Green,, Blue", "--template", "b", "--template=a",
                                "--max-cpus=3", "--cam-param-db"});
        ASSERT_FALSE(p.status);
        EXPECT_EQ(p.args.mode, Arguments::kModeGuiClose);
        EXPECT_EQ(p.args.camBands, (QStringList{"Red edge", "Green", "Blue"}));
        EXPECT_EQ(p.args.templates, (QStringList{"b", "a"}));
        EXPECT_EQ(p.args.maxCpus, 3);
        EXPECT_TRUE(p.args.overrides.test(Arguments::OverrideMaxCpus));
        EXPECT_EQ(p.args.cameraMismatchAction, CameraMismatchFromDatabase);
    }
}

TEST(Arguments, RunOptionConflictsInCheckOrder)
{
    EXPECT_EQ(runOptionConflicts(parse({"--close-gui"}).args),
              QStringList{"Error e0080: Cannot specify --close-gui without --run."});
    EXPECT_TRUE(runOptionConflicts(parse({"--close-gui", "--cmdline", "p.zrd"}).args).isEmpty());
    EXPECT_EQ(runOptionConflicts(parse({"-c", "-n", "--image-dir", "i", "--initial", "p.zrd"}).args),
              QStringList{"Error e0082: Cannot specify --run when creating a new project."});
    EXPECT_EQ(runOptionConflicts(parse({"-c", "-n"}).args),
              (QStringList{"Error e0083: Must specify --image-dir when creating new project using --new.",
                           "Error e0084: Command line mode requires a project to be specified."}));
}

TEST(Arguments, TemplateTableAlignsFieldsOfForty)
{
    const QString table = templateTable({"3d-maps"}, {"3D Maps"});
    const QStringList lines = table.split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the final line end
    EXPECT_EQ(lines[0], QString(27, ' ') + "Template-name : " + QString(29, ' ') + "Description");
    EXPECT_EQ(lines[1], QString(40, '-') + " : " + QString(40, '-'));
    EXPECT_EQ(lines[2], QString(33, ' ') + "3d-maps : " + QString(33, ' ') + "3D Maps");
}

TEST(Arguments, OverrideParamComputesStepsAndStopsAtABadTemplate)
{
    servicetest::ScopedFreshServices fresh;
    serviceParam()->param() = Param("ov", velkad::test::tempPath("ov"));
    ProcessingOption option = -1;
    ASSERT_TRUE(parse({"--ortho"}).args.overrideParam(option));
    EXPECT_EQ(option, 4);

    const Param& param = serviceParam()->param();
    const int expected = (param.runFirstStep() ? 1 : 0) | (param.runSecondStep() ? 2 : 0) | (param.runThirdStep() ? 4 : 0);
    ASSERT_TRUE(parse({"--run"}).args.overrideParam(option));
    EXPECT_EQ(option, expected);

    velkad::test::LogCapture log;
    option = -1;
    const QString missing = velkad::test::tempPath("no-such-template.tmpl");
    EXPECT_FALSE(parse({"--ortho", "--template", qPrintable(missing)}).args.overrideParam(option));
    EXPECT_EQ(option, -1); // the step set is left alone
    EXPECT_GE(log.atLeast(log::error), 1);
}
