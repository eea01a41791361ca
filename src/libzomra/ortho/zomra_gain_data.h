#pragma once
// Colour-balancing gains of one image group: per image and band, the image's
// mean sample value and the gain that brings it to the group's common level.
// The gains are cached in the group's gain file of the project.
//
// Gain file (little-endian): int32 version (1), string group name, uint64
// image count, uint64 band count, then per image: uint8 sampled flag, the
// band means (double each), the band gains (double each).

#include <zomra/framework/Worker.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class Param;

class GainData {
public:
    // param must outlive the object. The per-image arrays get one entry per
    // image of the project.
    GainData(const Param& param, const QString& group);

    // Reads the group's gain file. False, with a warning, when it cannot be
    // opened or does not hold gains of this group and project.
    bool load();
    // Writes the group's gain file; false, with a warning, on failure.
    bool save() const;

    const Param& param() const { return m_param; }
    const QString& group() const { return m_group; }
    std::uint64_t noImages() const { return sampled.size(); }
    // The gain of band b of image i; 1 when none is known.
    double gain(std::uint64_t i, std::uint64_t b) const;

    std::uint64_t bands = 0;
    std::vector<std::uint8_t> sampled;       // per image: 1 when its means are known
    std::vector<std::vector<double>> means;  // per image, per band
    std::vector<std::vector<double>> gains;  // per image, per band

private:
    const Param& m_param;
    QString m_group;
};

// Samples the enabled images of a group into the gain data: one step per
// image (its band means at a reduced size), then one step that checks that
// some image could be sampled.
class GainLoader : public Worker {
public:
    GainLoader(const Param& param, const QString& group, GainData& data);
    ~GainLoader() override;

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long i) override;

private:
    const Param& m_param;
    QString m_group;
    GainData& m_data;
    std::vector<std::uint64_t> m_images;
};

// Optimises the gains band by band: the gains that bring every sampled
// image's mean to the group's geometric mean (least squares in the log
// domain, gains whose logarithms sum to 0). Images without a usable mean keep
// gain 1. Its initialisation fails when the gain data has no band.
class GainOptimizer : public Worker {
public:
    GainOptimizer(const Param& param, GainData& data);
    ~GainOptimizer() override;

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long band) override;

private:
    const Param& m_param;
    GainData& m_data;
};

// The gains of a group: loaded from its gain file, else computed and stored.
// Empty when they could be neither loaded nor computed and stored. The result
// refers to param, which must outlive it.
std::shared_ptr<GainData> getGainData(const Param& param, const QString& group);

} // namespace zomra
