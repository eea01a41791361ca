#include "libvelkad/zomra_progress_recorder.h"

#include "libzomra/services/param_service.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_processing_options.h"

ZomraProgressRecorder::ZomraProgressRecorder() { reset(); }

void ZomraProgressRecorder::reset()
{
    const zomra::Param& p = zomra::serviceParam()->param();
    reset(p.runFirstStep(), p.runSecondStep(), p.runThirdStep());
}

void ZomraProgressRecorder::reset(bool initial, bool dense, bool ortho)
{
    m_todo.clear();
    m_done.clear();
    const zomra::Param& p = zomra::serviceParam()->param();
    auto q = [this](Step step, int sub) { enqueue(step, static_cast<zomra::ProcessingStep>(sub)); };
    if (initial) {
        const auto& o = p.initial();
        q(Initial, 0);
        q(Initial, 1);
        if (!o.isRelativePipeline())
            q(Initial, 2);
        if (o.rematch)
            q(Initial, 3);
        q(Initial, 4);
        if (!p.inputs().rigs.empty())
            q(Initial, 5);
        q(Initial, 2);
        q(Initial, 6);
        if (o.exportCameraParamsAATBBA)
            q(Initial, 7);
        if (o.exportUndistortedImages)
            q(Initial, 8);
    }
    if (dense) {
        const auto& o = p.dense();
        q(Dense, 9);
        if (!o.pclOutputExtensions().isEmpty())
            q(Dense, 10);
        if (o.pclTerrainClassf)
            q(Dense, 12);
        if (o.meshGenerate3dTexturedMesh)
            for (int s = 13; s <= 18; ++s)
                q(Dense, s);
        if (o.shouldDoMeshOutput())
            q(Dense, 19);
        q(Dense, 20);
    }
    if (ortho) {
        const auto& o = p.ortho();
        const auto& ix = p.index();
        if (o.hasAnyOutputChecked())
            q(Ortho, 21);
        if (o.shouldDoGridDSM())
            q(Ortho, 22);
        if (o.dsmTIFF)
            q(Ortho, 23);
        if (o.dsmTIFF && o.dsmTIFFMergeTiles)
            q(Ortho, 24);
        if (o.shouldDoContours())
            q(Ortho, 25);
        if (o.shouldDoMosaic()) {
            q(Ortho, 26);
            q(Ortho, 27);
        }
        if (o.shouldDoKmlTiles())
            q(Ortho, 28);
        if (ix.indexReflectance && ix.computeIndexDsm)
            q(Ortho, 29);
        if (ix.indexReflectance)
            q(Ortho, 30);
        if (ix.shouldDoIndices())
            q(Ortho, 31);
    }
}

void ZomraProgressRecorder::enqueue(Step step, zomra::ProcessingStep subStep) { m_todo.emplace_back(step, subStep); }

void ZomraProgressRecorder::changeStep(zomra::ProcessingStep oldStep, zomra::ProcessingStep)
{
    if (oldStep == zomra::NoProcessingStep || m_todo.empty())
        return;
    size_t i = 0;
    while (i < m_todo.size() && m_todo[i].second != oldStep)
        ++i;
    if (i == m_todo.size())
        return;
    m_done.insert(m_done.end(), m_todo.begin(), m_todo.begin() + long(i) + 1);
    m_todo.erase(m_todo.begin(), m_todo.begin() + long(i) + 1);
}

int ZomraProgressRecorder::count(const std::vector<Entry>& list, int mask)
{
    int n = 0;
    for (const Entry& e : list)
        n += (e.first & mask) ? 1 : 0;
    return n;
}

int ZomraProgressRecorder::stepsTodo(int mask) const { return count(m_todo, mask); }

int ZomraProgressRecorder::stepsDone(int mask) const { return count(m_done, mask); }

int ZomraProgressRecorder::percentage() const
{
    const size_t d = m_done.size(), t = m_todo.size();
    if (d + t == 0)
        return 0;
    return int(double(d) * 100.0 / double(d + t) + 0.5);
}

double ZomraProgressRecorder::ratioTotal(int mask) const
{
    const int all = stepsTotal(Initial | Dense | Ortho);
    if (all == 0)
        return 0.0;
    return double(stepsTotal(mask)) / double(all);
}
