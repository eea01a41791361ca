#include "zomra/framework/ProgressStatusService.h"

#include <array>

namespace zomra {

namespace {

struct StyleColour {
    int r, g, b;
};

// Map-marker colours by display style; index = style.
constexpr StyleColour kNeutral{160, 160, 160};
constexpr std::array<StyleColour, 15> kStyleColours{{
    kNeutral,        // 0
    {0, 170, 0},     // 1 done
    {255, 165, 0},   // 2 being matched
    {0, 120, 255},   // 3 being placed
    kNeutral,        // 4
    kNeutral,        // 5
    kNeutral,        // 6
    kNeutral,        // 7
    {0, 170, 0},     // 8 used
    {0, 200, 200},   // 9 being densified
    {220, 0, 0},     // 10 not used
    {0, 100, 255},   // 11 handed to another engine
    {255, 215, 0},   // 12 current camera
    {220, 0, 0},     // 13 not calibrated
    {0, 170, 0},     // 14 calibrated
}};

} // namespace

ProgressStatusService::ProgressStatusService(QObject* parent) : QObject(parent) {}

ProgressStatusService::~ProgressStatusService() = default;

void ProgressStatusService::start()
{
    m_stopRequested.store(false);
    emit updateProcProgress(0, QString());
}

void ProgressStatusService::stop() { m_stopRequested.store(true); }

bool ProgressStatusService::shouldStop() const { return m_stopRequested.load(); }

void ProgressStatusService::setProgress(int percent, const QString& text) { emit updateProcProgress(percent, text); }

void ProgressStatusService::setProgress(int percent, const char* text)
{
    emit updateProcProgress(percent, text ? QString::fromUtf8(text) : QString());
}

void ProgressStatusService::setProgress(unsigned long done, unsigned long total, const QString& text)
{
    int percent = 0;
    if (total > 0) {
        // done * 100 overflows 64 bits for done above ~1.8e17; widen first.
        const unsigned __int128 scaled = static_cast<unsigned __int128>(done < total ? done : total) * 100u;
        percent = static_cast<int>(scaled / total);
    }
    emit updateProcProgress(percent, text);
}

void ProgressStatusService::setCurrentImage(const QString& path, int style)
{
    const StyleColour c =
        style >= 0 && style < static_cast<int>(kStyleColours.size()) ? kStyleColours[static_cast<size_t>(style)] : kNeutral;
    emit updateCurrentImage(path, c.r, c.g, c.b);
}

void ProgressStatusService::notifyMemoryAllocationFailed() { emit memoryAllocationFailed(); }

} // namespace zomra
