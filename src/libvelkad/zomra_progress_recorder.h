#pragma once
// Overall progress of a processing run: the sub-steps still to run and those
// done, from which the percentage and the share of each step follow.
// Not thread-safe; each owner uses it from one thread.

#include <zomra/framework/ApplicationStateService.h>

#include <utility>
#include <vector>

class ZomraProgressRecorder {
public:
    enum Step : int { Initial = 1, Dense = 2, Ortho = 4 };

    // Queues the sub-steps of the open project's selected steps.
    ZomraProgressRecorder();

    void reset();
    void reset(bool initial, bool dense, bool ortho);
    void enqueue(Step step, zomra::ProcessingStep subStep);
    // Moves the to-do entries up to the first one of oldStep to the done list.
    void changeStep(zomra::ProcessingStep oldStep, zomra::ProcessingStep newStep);

    int stepsTodo(int mask) const;
    int stepsDone(int mask) const;
    int stepsTotal(int mask) const { return stepsTodo(mask) + stepsDone(mask); }
    int percentage() const;
    double ratioTotal(int mask) const;

private:
    using Entry = std::pair<Step, zomra::ProcessingStep>;
    static int count(const std::vector<Entry>& list, int mask);

    std::vector<Entry> m_todo;
    std::vector<Entry> m_done;
};
