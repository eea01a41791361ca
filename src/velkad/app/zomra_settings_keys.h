#pragma once
// The per-user settings keys shared by the parts of the program, defined once.
// Keys of the output coordinate system are the base key "outputCS", a "/" and
// a suffix. The export sub-keys ("attributes", "yxOrder", "delimiter") are
// appended by their readers to "exportCSV/images" or "exportCSV/gcps".

#include <QString>

namespace zomra {

struct SettingsKeys
{
    // workspace and window
    const QString defaultWorkspace = QStringLiteral("default_workspace");
    const QString recentFileList = QStringLiteral("recentFileList");
    const QString modifiedSouthOrient = QStringLiteral("modifiedSouthOrient");
    // output coordinate system
    const QString outputCS = QStringLiteral("outputCS");
    const QString outputCSUnit = outputCS + QStringLiteral("/unit");
    const QString outputCSType = outputCS + QStringLiteral("/type");
    const QString outputCSWktMeters = outputCS + QStringLiteral("/wktMeters");
    const QString outputCSWktFeet = outputCS + QStringLiteral("/wktFeet");
    const QString outputCSVertType = outputCS + QStringLiteral("/vertType");
    const QString outputCSVertWktType = outputCS + QStringLiteral("/vertWktType");
    const QString outputCSVertShift = outputCS + QStringLiteral("/vertShift");
    const QString outputCSVertMSLType = outputCS + QStringLiteral("/vertMSLType");
    // notices and dialog choices
    const QString drawOrthoAreaInfo = QStringLiteral("draw_orthoArea_info");
    const QString warningDiskSpace = QStringLiteral("warning_disk_space");
    const QString warningRam = QStringLiteral("warning_ram");
    const QString showInfoUseApp = QStringLiteral("showInfoUseApp");
    const QString showMsgSaveToCameraDB = QStringLiteral("showMsgSaveToCameraDB");
    const QString saveToCameraDB = QStringLiteral("saveToCameraDB");
    const QString rigCameraDet = QStringLiteral("rigCameraDet");
    const QString showFirstPersonModeHelp = QStringLiteral("show_first_person_mode_help");
    const QString warningOpenGl = QStringLiteral("warning_openGl");
    const QString remindMeToDownloadAfter = QStringLiteral("remindMeToDownloadAfter");
    // network proxy
    const QString proxyType = QStringLiteral("ProxyType");
    const QString proxyUserName = QStringLiteral("ProxyUserName");
    // Not a settings value: the name under which the proxy password is kept
    // in the secret store (and removed from the settings file).
    const QString proxyPassword = QStringLiteral("ProxyPassword");
    const QString proxyPort = QStringLiteral("ProxyPort");
    const QString proxyHost = QStringLiteral("ProxyHost");
    // application
    const QString languageSelection = QStringLiteral("languageSelection");
    const QString usageStatistics = QStringLiteral("usageStatistics");
    // 3D view tips
    const QString vistromShowLoadLayer = QStringLiteral("vistromShowLoadLayer");
    const QString vistromShowLoadLayerEditPoints = QStringLiteral("vistromShowLoadLayerEditPoints");
    const QString vistromShowEditPointTips = QStringLiteral("vistromShowEditPointTips");
    const QString showCameraPathVideoExportTips = QStringLiteral("showCameraPathVideoExportTips");
    // import and export choices, mosaic editor
    const QString exportCSVImages = QStringLiteral("exportCSV/images");
    const QString exportCSVGcps = QStringLiteral("exportCSV/gcps");
    const QString attributes = QStringLiteral("attributes");
    const QString yxOrder = QStringLiteral("yxOrder");
    const QString delimiter = QStringLiteral("delimiter");
    const QString importCSVImagesFileFormat = QStringLiteral("importCSV/images/fileFormat");
    const QString importCSVGcpsYxOrder = QStringLiteral("importCSV/gcps/yxOrder");
    const QString showMosaicEditorExportWarning = QStringLiteral("showMosaicEditorExportWarning");
};

// The one set of keys, built on first use.
const SettingsKeys& settingsKeys();

} // namespace zomra
