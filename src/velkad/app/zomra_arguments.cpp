#include "velkad/app/zomra_arguments.h"

#include "libvelkad/services/zomra_build_info.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_templates_service.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <zomra/cuda/Cuda.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QFileInfo>

#include <boost/program_options.hpp>

#include <cstdlib>
#include <iostream>

namespace po = boost::program_options;

namespace zomra {

namespace {

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

QString programBaseName(int argc, const char* const* argv)
{
    if (argc < 1 || !argv[0])
        return QStringLiteral("velkad");
    return QFileInfo(QString::fromUtf8(argv[0])).fileName();
}

} // namespace

QStringList splitCameraBands(const QString& value)
{
    QStringList out;
    for (QString part : value.split(QLatin1Char(','))) {
        int i = 0;
        while (i < part.size() && part.at(i).isSpace())
            ++i;
        part = part.mid(i);
        if (!part.isEmpty())
            out.append(part);
    }
    return out;
}

Arguments::Arguments(int argc, char** argv)
{
    if (const auto status = parse(argc, argv, std::cout, std::cerr))
        std::exit(*status);
}

std::optional<int> Arguments::parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    constexpr unsigned kLine = 160;
    constexpr unsigned kMinDesc = 40;
    po::options_description positional("Positional", kLine, kMinDesc);
    positional.add_options()("project-file", po::value<std::string>(), "Open project file");

    po::options_description general("General Options", kLine, kMinDesc);
    general.add_options()
        ("help,h", "Print command line help and exit.")
        ("version,v", "Print version and exit.")
        ("cmdline,c", "Command line mode.\nRequires [projectFile] to be specified.\nIf nothing is specified will use --run. "
                      "Can also be used with --initial, --dense, --ortho or --new.")
        ("close-gui", "Close GUI after processing.\nCan only be used together with --run.\nIt is ignored when used in command line mode.")
        ("cam-param-project", "Use camera parameters from the project file even if the database has different parameters.")
        ("cam-param-db", "Use camera parameters from the database even if the project file has different parameters.")
        ("disable-user-cam-db", "Disable user camera database")
        ("stdout", "Enable console output")
        ("no-stdout", "Disable console output")
        ("json", "Output the processing and error messages in json format.");

    po::options_description creation("New Project Creation", kLine, kMinDesc);
    creation.add_options()
        ("new,n", "Create new project.")
        ("image-dir", po::value<std::string>(), "Image directory.")
        ("geolocation-format", po::value<std::string>(),
         "Geolocation file format. The following <arg> can be selected:\n3drobotics: for \"3D Robotics\" flight log.\n"
         "zomra-lat-long: for \"Latitude, Longitude, Altitude\" file format.\n"
         "zomra-long-lat: for \"Longitude, Latitude, Altitude\" file format.\n")
        ("geolocation-file", po::value<std::string>(), "Geolocation file. <arg> is the path to the geolocation file.")
        ("ignore-non-geotagged", "Ignore non-geotagged images.")
        ("cam-bands", po::value<std::string>(),
         "Use specified camera bands. <arg> is a comma-separated list of camera bands. If the band names contain spaces, "
         "the list has to be surrounded by quotation marks. Example: \"Red edge, Green, Blue\".")
        ("split-image-dir", po::value<std::string>(), "Save split multi-page images to <arg>. Can only be used together with --new.")
        ("disable-cs-guess", "Don't try to guess the project output coordinate system. The user will be prompted to enter it "
                             "when opening the project in GUI mode.");

    po::options_description processing("Project Processing", kLine, kMinDesc);
    processing.add_options()
        ("run,r", "Run project. If no other option is specified, runs all 3 steps.")
        ("initial,i", "Run step 1. Initial Processing.")
        ("dense,d", "Run step 2. Point Cloud and Mesh.")
        ("ortho,o", "Run step 3. DSM, Orthomosaic and Index.")
        ("template", po::value<std::vector<std::string>>(),
         "Initialize processing options using a processing options template. Can be used with --new, --run, --initial, "
         "--dense, --ortho.\n<arg> can be:\n<template_name>: Use --template-list to display the list of pre-defined "
         "templates.\n<template_file>: Path to a custom template .tmpl file.")
        ("template-list", "Display the list of pre-defined templates.")
        ("auto-radiometric-cal", "Do automatic radiometric calibration from target.\nRequires correctly tagged calibration images.");

    po::options_description hidden("", kLine, kMinDesc);
    hidden.add_options()
        ("log-format", po::value<std::string>(), "Use custom formatting for log messages")
        ("save-blocks", "Save blocks as separate projects")
        ("rig-proc", po::value<std::string>(), "Rig processing")
        ("radiometric-correction", po::value<std::string>(), "Type of radiometric correction to perform");

    const bool cuda = cuda::isFeatureAvailable();
    po::options_description resources("Resources Options", kLine, kMinDesc);
    resources.add_options()("max-cpus", po::value<int>(),
                            "Maximum number of CPU threads to use for processing. <arg> is an integer between 1 and the "
                            "maximum number of CPU threads available on the current device.");
    if (cuda)
        resources.add_options()("use-cuda", po::value<bool>(), "Enable/disable all CUDA capable GPUs. <arg> can be:\nyes\nno");

    po::options_description visible(kLine, kMinDesc);
    visible.add(general).add(creation).add(processing).add(resources);
    po::options_description full(kLine, kMinDesc);
    full.add(positional).add(visible).add(hidden);

    po::positional_options_description pos;
    pos.add("project-file", 1);

    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(full).positional(pos).run(), vm);
        po::notify(vm);
    } catch (const std::exception& e) {
        // The library's message names the option; the process ends with 1.
        err << "Error: " << e.what() << "\n";
        err << "Run " << programBaseName(argc, argv).toStdString() << " --help for the list of options.\n";
        err.flush();
        return 1;
    }

    if (vm.count("help")) {
        err << "Usage: " << programBaseName(argc, argv).toStdString() << " [options] [projectFile]\n";
        err << visible;
        err << "\nX11 options:\n  -display arg Set X11 display\n";
        err.flush();
        return 0;
    }
    if (vm.count("version")) {
        out << programBaseName(argc, argv).toStdString() << " " << velkad::build::buildVersion().toStdString() << "\n";
        out.flush();
        return 0;
    }

    try {
        if (vm.count("project-file"))
            projectFile = fromUtf8(vm["project-file"].as<std::string>());
        if (vm.count("auto-radiometric-cal"))
            autoRadiometricCal = true;
        if (vm.count("cam-param-project"))
            cameraMismatchAction = CameraMismatchFromProject;
        if (vm.count("cam-param-db"))
            cameraMismatchAction = CameraMismatchFromDatabase;
        if (vm.count("disable-user-cam-db"))
            disableUserCamDb = true;
        if (vm.count("geolocation-file"))
            geolocationFile = fromUtf8(vm["geolocation-file"].as<std::string>());
        if (vm.count("geolocation-format"))
            geolocationFormat = fromUtf8(vm["geolocation-format"].as<std::string>());
        if (vm.count("image-dir"))
            imageDir = fromUtf8(vm["image-dir"].as<std::string>());
        if (vm.count("ignore-non-geotagged"))
            ignoreNonGeotagged = true;
        if (vm.count("cam-bands"))
            camBands = splitCameraBands(fromUtf8(vm["cam-bands"].as<std::string>()));
        if (vm.count("split-image-dir"))
            splitImageDir = fromUtf8(vm["split-image-dir"].as<std::string>());
        if (vm.count("new"))
            newProject = true;
        if (vm.count("cmdline"))
            mode = kModeCmdLine;
        if (vm.count("close-gui") && mode == kModeGui)
            mode = kModeGuiClose;
        if (vm.count("run"))
            run = true;
        if (vm.count("disable-cs-guess"))
            disableCsGuess = true;
        if (vm.count("initial"))
            steps |= 1;
        if (vm.count("dense"))
            steps |= 2;
        if (vm.count("ortho"))
            steps |= 4;
        if (steps != 0)
            run = true;
        if (vm.count("template"))
            for (const std::string& t : vm["template"].as<std::vector<std::string>>())
                templates.append(fromUtf8(t));
        if (vm.count("template-list"))
            templateList = true;
        if (vm.count("rig-proc")) {
            rigProc = text::fromString<RigSecondaryProcType>(fromUtf8(vm["rig-proc"].as<std::string>()));
            overrides.set(OverrideRigProc);
        }
        if (vm.count("radiometric-correction")) {
            radiometricCorrection =
                text::fromString<RadiometricCorrectionType>(fromUtf8(vm["radiometric-correction"].as<std::string>()));
            overrides.set(OverrideRadiometric);
        }
        if (vm.count("save-blocks"))
            overrides.set(OverrideSaveBlocks);
        if (vm.count("max-cpus")) {
            maxCpus = vm["max-cpus"].as<int>();
            overrides.set(OverrideMaxCpus);
        }
        if (cuda && vm.count("use-cuda")) {
            useCuda = vm["use-cuda"].as<bool>();
            overrides.set(OverrideUseCuda);
        }
    } catch (const std::exception& e) {
        // A text that names no value of --rig-proc or --radiometric-correction.
        err << "Error: " << e.what() << "\n";
        err.flush();
        return 1;
    }
    enableStdout = (mode == kModeCmdLine);
    if (vm.count("stdout"))
        enableStdout = true;
    if (vm.count("no-stdout"))
        enableStdout = false;
    if (vm.count("json"))
        json = true;
    if (vm.count("log-format"))
        logFormat = vm["log-format"].as<std::string>();

    if (vm.count("cam-param-project") && vm.count("cam-param-db")) {
        err << "Error e0085: Conflicting options --cam-param-project and --cam-param-db cannot be used together.\n";
        err.flush();
        return 1;
    }
    if (!projectFile.isEmpty())
        projectFile = file::absolute_filepath(projectFile);
    return std::nullopt;
}

bool Arguments::overrideParam(ProcessingOption& option) const
{
    Param& param = serviceParam()->param();
    velkad::TemplatesService* service = velkad::serviceTemplates();
    for (const QString& name : templates) {
        if (service->exists(name)) {
            if (!service->applyTemplateToOptions(name, param.processingOptions(), &param.inputs()))
                return false;
            continue;
        }
        const QString path = file::absolute_filepath(name);
        QString message;
        if (!velkad::checkTemplateFormatAndConvert(path, path, message)) {
            ZOMRA_LOG(log::error) << message;
            return false;
        }
        if (!service->importTemplate(path))
            return false;
        const QString baseName = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
        if (!service->applyTemplateToOptions(baseName, param.processingOptions(), &param.inputs())) {
            ZOMRA_LOG(log::error) << "Template " << baseName << " could not be applied";
            return false;
        }
    }

    if (overrides.test(OverrideRigProc))
        for (std::size_t r = 0; r < param.inputs().rigs.size(); ++r)
            param.inputs().setRigProcessingMode(r, rigProc);
    if (overrides.test(OverrideRadiometric))
        for (auto& entry : param.inputs().cameras)
            entry.second.params.radiometricCorrection = radiometricCorrection;
    if (overrides.test(OverrideSaveBlocks))
        param.initial().saveBlocks = true;
    if (overrides.test(OverrideMaxCpus))
        getProcessingResources()->setMaxCPUs(maxCpus);
    if (overrides.test(OverrideUseCuda)) {
        getProcessingResources()->setGPUFlags(useCuda ? ~quint64(0) : quint64(0));
        cuda::setGPUFlags(getProcessingResources()->gpuFlags());
    }

    option = steps;
    if (run && steps == 0) {
        if (param.runFirstStep())
            option |= 1;
        if (param.runSecondStep())
            option |= 2;
        if (param.runThirdStep())
            option |= 4;
    }
    return true;
}

} // namespace zomra
