#pragma once
// Offering a newer version of the program to the user.
//
// upgrade() asks with the remind-me-later dialog (the answer "later" is kept
// for 10 days under the user setting "remindMeToDownloadAfter"), then lets
// SoftwareUpdate fetch the installer over HTTPS and check its size and
// checksum. A verified installer is never started by itself: the user is
// asked whether to open it or save it elsewhere; the program keeps running,
// so the open project can be saved first. Runs on the GUI thread and waits in
// local event loops while it downloads.

#include "velkad/app/zomra_software_update.h"

#include <QString>

namespace zomra {

// The rich text of the offer: the new version of the application, the
// question, and a link to the release notes of `version`.
QString upgradeOfferText(const QString& version);

void upgrade(const UpdateOffer& offer, UpdateSettings settings = {});

// The question after a verified download of `installerPath`: open it (the
// desktop's handler for the file), save a copy under a chosen name, or leave
// it. Returns the button the user chose: 1 open, 2 save, 0 neither.
int offerDownloadedInstaller(const QString& installerPath, const QString& version);

} // namespace zomra
