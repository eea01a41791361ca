#pragma once
// Lookups of ground control points by label, mark or place, and the two
// views of a project's image marks that the marks files use: a committer
// that adds marks read from a file, and a flat walk over all marks.
//
// Nothing here is thread-safe: a committer or adapter belongs to one thread,
// and the project must not change under an adapter while it walks (its
// position is an iterator into an image's marks).

#include <zomra/model/Gcp.h>

#include <QString>

#include <cstdint>
#include <limits>
#include <map>

namespace zomra {

class Inputs;

namespace geo {
class CoordSystem;
}

// Whether some point of `gcps` has exactly this label (case-sensitive);
// always false for an empty label. Reads only; never throws.
bool hasGCP(const gcps_t& gcps, const QString& label);

// Whether `marks` (an image's marks by GCP id) hold a mark of `gcp`.
bool hasGCP(const std::map<std::uint64_t, GcpOnImage>& marks, const Gcp& gcp);
// The same, copying that mark to `mark` when there is one (else `mark` is
// left as it was).
bool hasGCPAndCopy(const std::map<std::uint64_t, GcpOnImage>& marks, const Gcp& gcp, GcpOnImage& mark);

// Whether a point of `gcps` other than a manual tie point stands where `gcp`
// stands (geo::gcpsInSameLocation with the GCP system `cs` and the
// horizontal and vertical tolerances): true with the first such point's id
// (ascending id) in `id`. A manual tie point as candidate never stands at a
// known place. `id` is the all-ones value whenever false is returned.
bool gcpAtSameLocation(const gcps_t& gcps, const Gcp& gcp, const geo::CoordSystem& cs, std::uint64_t& id,
                       double tolXY, double tolZ);

// Adds image marks read from a file to a project: the image is found by its
// path, its stored file name or its base name, the point by its label; a
// label the project does not know becomes a new manual tie point. Holds a
// reference to the inputs, which must outlive it.
class IGCPCommitter
{
public:
    static constexpr std::uint64_t npos = std::numeric_limits<std::uint64_t>::max();

    explicit IGCPCommitter(Inputs& inputs);

    // The image whose path equals `path`, else the first whose stored file
    // name equals it, else the first whose base name equals it; npos when
    // none.
    std::uint64_t findImageInProject(const QString& path) const;
    // The id of the project point labelled `label`; a label not in the
    // project is added as a manual tie point (zero position, accuracies
    // 0.02) under the id and label the project gives it. Answers are cached
    // per label for the committer's lifetime, so the project is searched
    // once per label. Const because it only changes the project, not the
    // committer's view of it.
    std::uint64_t findGCPInProject(const QString& label) const;
    // Sets `mark` (its GCP id replaced by the id of `label`'s point; x, y
    // and scale as given) on the image found for `imagePath`, replacing that
    // image's earlier mark of the same point. False, nothing added and no
    // point created, when the project has no such image.
    bool addIGCPForImageAndControlPointNamed(const GcpOnImage& mark, const QString& imagePath, const QString& label);

private:
    Inputs& m_inputs;
    mutable std::map<QString, std::uint64_t> m_labelIds;
};

// All marks of all images of a project as one sequence: images in index
// order, an image's marks in ascending GCP id, images without marks
// skipped. Holds a reference to the inputs, which must outlive it and stay
// unchanged while it is used.
class IGCPInputsLinearAdapter
{
public:
    // Positioned on the first mark; at the end when there is none.
    explicit IGCPInputsLinearAdapter(const Inputs& inputs);

    bool endOfInputs() const;
    // Moves to the next mark; does nothing at the end.
    void next();
    // The current mark; at the end, a default mark (id 0, x 0, y 0, scale 1).
    void getIGCP(GcpOnImage& mark) const;
    // The path of the current image (the mark is not consulted); empty at
    // the end.
    QString imageFullNameForIGCP(const GcpOnImage& mark) const;
    // The label of the project point with the mark's GCP id, empty when
    // there is none; cached per id.
    QString gcpLabelForIGCP(const GcpOnImage& mark) const;

private:
    using MarkIt = std::map<std::uint64_t, GcpOnImage>::const_iterator;
    // From image m_image on, the first image with marks (or the end).
    void settle();

    const Inputs& m_inputs;
    std::uint64_t m_image = 0;
    MarkIt m_mark;
    MarkIt m_markEnd;
    mutable std::map<std::uint64_t, QString> m_labels;
};

} // namespace zomra
