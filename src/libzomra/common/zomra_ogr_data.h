#pragma once
// The scoped holder of one OGR dataset, shared by the vector readers and the
// vector geometry writer. Include only from .cpp files that use OGR.

#include <QString>

class GDALDataset;

namespace zomra {
namespace io {

struct Data {
    const char* driverName = nullptr; // a writer's driver; readers leave it unset
    char** options = nullptr;         // creation options, owned
    GDALDataset* dataset = nullptr;   // owned
    QString dxfHeaderPath;            // temporary template files a writer made
    QString dxfTrailerPath;
    QString dgnSeedPath;

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    // Releases the options, removes the temporary template files and closes
    // the dataset.
    ~Data();
};

} // namespace io
} // namespace zomra
