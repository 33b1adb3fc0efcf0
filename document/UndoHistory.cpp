#include "document/UndoHistory.h"

#include <algorithm>
#include <utility>

namespace {

// The bytes a string holds outside itself.
std::size_t Held(const std::string &bytes)
{
    return bytes.capacity() > std::string().capacity() ? bytes.capacity() + 1 : 0;
}

} // namespace

void UndoHistory::clear()
{
    m_steps = std::deque<Step>();
    m_done = 0;
}

void UndoHistory::push(Step &&step, std::string_view shown)
{
    dropRedo();
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
    trim(shown);
}

void UndoHistory::dropRedo()
{
    m_steps.resize(std::min(m_done, m_steps.size()));
}

std::size_t UndoHistory::cost(const Step &step)
{
    return sizeof(Step) + Held(step.removed) + Held(step.inserted) +
        step.changed.capacity() * sizeof(uint64_t);
}

std::size_t UndoHistory::bytes() const
{
    std::size_t total = 0;
    for (const Step &step : m_steps)
        total += cost(step);
    return total;
}

void UndoHistory::setFloor(std::size_t bytes, std::string_view shown)
{
    m_floor = bytes;
    trim(shown);
}

std::size_t UndoHistory::bound(std::string_view shown) const
{
    // The two newest lists replaced count, not just the newest: after a paste, a run and
    // Clear, the pasted list is the one a user wants back, and it is larger than the run's.
    // A list counts with a step's bookkeeping, so that two lists of one size both fit.
    std::size_t largest = shown.size() + 1;
    int lists = 0;
    for (std::size_t i = m_steps.size(); i-- > 0 && lists < 2;) {
        if (m_steps[i].whole || m_steps[i].large) {
            largest = std::max(largest, Held(m_steps[i].removed));
            ++lists;
        }
    }
    return std::max(m_floor, 2 * (largest + sizeof(Step)));
}

std::size_t UndoHistory::firstKeptStep() const
{
    // The newest step that holds a whole list, with the steps after it: a case change or an
    // edit after a paste over a long list must not make that list unreachable. Without one,
    // the newest case change, and without that the newest step.
    const auto newest = [this](auto &&holds) {
        for (std::size_t i = m_steps.size(); i-- > 0;) {
            if (holds(m_steps[i]))
                return i;
        }
        return m_steps.size();
    };
    if (const std::size_t whole = newest([](const Step &step) { return step.whole || step.large; });
        whole < m_steps.size())
        return whole;
    if (const std::size_t recased = newest([](const Step &step) { return step.caseChange; });
        recased < m_steps.size())
        return recased;
    return m_steps.empty() ? 0 : m_steps.size() - 1;
}

bool UndoHistory::wantedBack(const Step &step, std::size_t kept, std::string_view shown) const
{
    if (step.large)
        return true;
    if (step.caseChange)
        return std::any_of(step.changed.begin(), step.changed.end(),
                           [](uint64_t bits) { return bits != 0; });
    if (!step.whole || step.removed.empty() || step.removed == shown)
        return false;
    // Content equal to a list a kept whole step holds is still there for undo or redo.
    return std::none_of(
        m_steps.begin() + std::ptrdiff_t(kept), m_steps.end(),
        [&step](const Step &other) { return other.whole && other.removed == step.removed; });
}

void UndoHistory::trim(std::string_view shown)
{
    const std::size_t budget = bound(shown);
    // Only steps undo has not taken back: dropping one that redo still needs would break the
    // chain after it.
    const std::size_t droppable = std::min(firstKeptStep(), m_done);
    std::size_t total = bytes();
    std::size_t dropped = 0;
    while (total > budget && dropped < droppable)
        total -= cost(m_steps[dropped++]);
    for (std::size_t i = 0; i < dropped; ++i)
        m_droppedListSteps += wantedBack(m_steps[i], dropped, shown);
    // Each dropped step is destroyed, its buffers with it.
    for (std::size_t i = 0; i < dropped; ++i)
        m_steps.pop_front();
    m_done -= dropped;
}
