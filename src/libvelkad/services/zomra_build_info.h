#pragma once
// Facts about this build: the version texts and numbers and the product type.

#include <QString>

namespace velkad::build {

// The software version, "major.minor.build" ("3.0.17").
QString buildVersion();
// The product type of this program ("zomra_velkad").
QString productType();
// Whether this build is a stable release.
bool isSoftwareVersionStable();
// The first two numbers of the version ("3.0").
QString vendorVersion();
// The third number of the version (17); 0 when it is not a number.
int buildNumber();

} // namespace velkad::build
