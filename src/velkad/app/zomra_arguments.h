#pragma once
// The parsed command line of the main program.
//
// Built once at start-up, before any service exists, and read-only afterwards.
// parse() never ends the process itself: it reports through its result that
// the program must stop (help, version, a conflict or a parser error) with the
// status to return, which keeps it testable; the constructor from argc/argv
// is the one that exits.
//
// Exit statuses of parsing: 0 for --help and --version, 1 for an option the
// parser refuses (unknown option, malformed or missing value, a second
// positional argument) and for the conflict e0085.

#include "libzomra/params/zomra_camera_loader.h"

#include <zomra/model/Enums.h>

#include <QString>
#include <QStringList>

#include <bitset>
#include <iosfwd>
#include <optional>
#include <string>

namespace zomra {

// Bit set of the steps to run: 1 initial processing, 2 point cloud and mesh,
// 4 DSM, orthomosaic and index; 7 is all three.
using ProcessingOption = int;

class Arguments
{
public:
    // Run modes.
    static constexpr int kModeCmdLine = 0;
    static constexpr int kModeGui = 1;
    static constexpr int kModeGuiClose = 2;

    // Override bits.
    enum Override { OverrideRigProc = 0, OverrideSaveBlocks = 1, OverrideRadiometric = 2, OverrideMaxCpus = 3, OverrideUseCuda = 4 };

    Arguments() = default;
    // Parses; on help, version, a conflict or a parser error it writes its
    // text and ends the process with the status parse() gives.
    Arguments(int argc, char** argv);

    // Parses argv into this object. Returns an exit status when the program
    // must stop here (usage and version texts go to `out`/`err` as the
    // program writes them), nothing when it goes on.
    std::optional<int> parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

    // Applies the templates and overrides of the command line to the parameter
    // set of the parameter service and fills `option` with the steps to run.
    // False (with the reason logged) when a template cannot be applied; the
    // overrides and `option` are then left alone.
    bool overrideParam(ProcessingOption& option) const;

    int mode = kModeGui;
    bool enableStdout = false;
    bool json = false;
    std::string logFormat;
    QString projectFile;
    CameraMismatchAction cameraMismatchAction = CameraMismatchNoPreference;
    bool disableUserCamDb = false;
    QString geolocationFile;
    QString geolocationFormat;
    QString imageDir;
    bool ignoreNonGeotagged = false;
    QStringList camBands;
    QString splitImageDir;
    bool newProject = false;
    bool run = false;
    int steps = 0;
    QStringList templates;
    bool templateList = false;
    bool disableCsGuess = false;
    bool autoRadiometricCal = false;
    std::bitset<5> overrides;
    RigSecondaryProcType rigProc = RigSecondaryProcType(0);
    RadiometricCorrectionType radiometricCorrection = RadiometricCorrectionType(-1);
    int maxCpus = 0;
    bool useCuda = false;
};

// The band names of a --cam-bands value: split at ",", leading white space
// removed from each part, empty parts dropped.
QStringList splitCameraBands(const QString& value);

} // namespace zomra
