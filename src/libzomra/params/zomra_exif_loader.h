#pragma once
// Reads the EXIF of every image of a project's inputs in the background and
// hands the result over only when every image was read.

#include "libzomra/params/zomra_inputs.h"

#include <zomra/framework/Worker.h>

#include <cstdint>
#include <vector>

namespace zomra {

// A worker for one thread: steps 0..n-1 read the metadata of image i
// (Inputs::loadExif) and, when that worked, its geotag (Inputs::loadExifGeo)
// on a working copy of the inputs; step n replaces the caller's inputs by
// the working copy when every image was read, and leaves them untouched
// otherwise. The caller must not touch the inputs while the worker runs and
// must keep them alive until it ends; read hasLoaded() afterwards to know
// whether they were replaced.
//
// The last step relies on all earlier steps having run before it: run the
// worker with one thread only.
class ExifLoader : public Worker
{
public:
    // `inputs` is not owned; it is copied into the working copy.
    explicit ExifLoader(Inputs& inputs);
    ~ExifLoader() override;

    // Copies the inputs again (they may have changed since construction),
    // sets one "read" flag per image; steps = images + 1. False without
    // images.
    bool do_init(unsigned long& steps) override;
    // Always true: an image that cannot be read only clears its flag.
    bool do_step(unsigned long i) override;

    // Whether image i was read; false for an index beyond the images.
    bool hasLoaded(std::uint64_t i) const;
    // Whether every image was read (true without images).
    bool hasLoaded() const;

private:
    Inputs* m_inputs;
    Inputs m_work;
    std::vector<bool> m_loaded;
};

} // namespace zomra
