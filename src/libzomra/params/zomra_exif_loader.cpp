#include "libzomra/params/zomra_exif_loader.h"

#include <algorithm>

namespace zomra {

ExifLoader::ExifLoader(Inputs& inputs) : Worker(1), m_inputs(&inputs), m_work(inputs) {}

ExifLoader::~ExifLoader() { stopAndWait(); }

bool ExifLoader::do_init(unsigned long& steps)
{
    m_work = *m_inputs;
    const std::size_t n = m_work.images.size();
    steps = static_cast<unsigned long>(n) + 1;
    m_loaded.assign(n, true);
    return n > 0;
}

bool ExifLoader::do_step(unsigned long i)
{
    if (i < m_loaded.size()) {
        if (m_work.loadExif(i))
            m_work.loadExifGeo(i);
        else
            m_loaded[i] = false;
        return true;
    }
    if (hasLoaded()) {
        *m_inputs = m_work;
        m_work = Inputs();
    }
    return true;
}

bool ExifLoader::hasLoaded(std::uint64_t i) const { return i < m_loaded.size() && m_loaded[i]; }

bool ExifLoader::hasLoaded() const
{
    return std::all_of(m_loaded.begin(), m_loaded.end(), [](bool b) { return b; });
}

} // namespace zomra
