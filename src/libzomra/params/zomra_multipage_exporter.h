#pragma once
// Exports the pages of multi-page TIFF images to single-page GeoTIFF files,
// one output directory per page, so that processing can treat every page as
// an image of its own.
//
// Page file naming: page k of image P is
//   file::cleanup(directories[k] + "/" + file::basename(P) + pageNames[k] + ".tif").
//
// A step worker built for one thread: do_init checks the lists and creates
// the directories; step i exports the pages of image i. Page files already
// written stay on disk when a later page or image fails.

#include <zomra/framework/Worker.h>

#include <QStringList>

namespace zomra {

class MultiPageExporter : public Worker
{
public:
    // Stores the lists; nothing else. One directory and one page-name suffix
    // per page, in page order.
    MultiPageExporter(const QStringList& images, const QStringList& directories, const QStringList& pageNames);
    ~MultiPageExporter() override;

    // False, with the error line "Export multi-page images: invalid
    // sub-image names & directories!", when there is no directory or the two
    // lists differ in length. Otherwise creates every directory and sets
    // steps to the number of images; false when there is none.
    bool do_init(unsigned long& steps) override;
    // Writes the pages of image i to export_paths(image i); false when the
    // image cannot be opened, has more pages than directories or a page
    // cannot be written.
    bool do_step(unsigned long i) override;

    // The page file paths of one image, one per directory. Page names are
    // indexed like the directories; a missing page name counts as empty.
    static QStringList export_paths(const QString& path, const QStringList& directories,
                                    const QStringList& pageNames);
    QStringList export_paths(const QString& path) const;

private:
    QStringList m_images;
    QStringList m_directories;
    QStringList m_pageNames;
};

} // namespace zomra
