#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// The steps undo takes back and redo does again, bounded in memory. It keeps what each step
// replaced and decides which steps to drop; applying a step to the list is the document's
// job, which passes the list it shows wherever the bound depends on it.
//
// The history always keeps the newest step that holds a replaced list (a load, paste, run,
// Clear or a large edit) or, without one, the newest case change, and every step after it,
// whatever they cost: small edits and case changes never make the list before such a step
// unreachable. Older steps go, oldest first, once the history holds more than the bound:
// twice the largest of the list shown and the lists the two newest of those steps hold, or
// the floor, whichever is more. Two lists, so that after a paste, a run and Clear, undo still
// reaches the pasted list.
class UndoHistory
{
public:
    struct Step
    {
        int64_t position = 0;
        std::string removed;
        std::string inserted;
        bool typing = false;
        // A large part of the list was replaced: protected as a whole-list step.
        bool large = false;
        // The whole list was replaced: removed holds the list not shown now, which undo and
        // redo exchange with the document's text.
        bool whole = false;
        // The case of the list was changed: one bit for each byte between the blanks cut at
        // its ends, set where the byte changed; removed and inserted hold the blanks cut
        // before and after.
        bool caseChange = false;
        std::vector<uint64_t> changed {};
    };

    // Forgets every step, freeing their buffers.
    void clear();
    // Adds a step behind the done ones, forgetting those that could be redone, and drops the
    // oldest that no longer fit beside the list shown.
    void push(Step &&step, std::string_view shown);
    // The newest step, which typing may still grow; null when there is none.
    Step *newest() { return m_steps.empty() ? nullptr : &m_steps.back(); }
    // Forgets the steps that could be redone.
    void dropRedo();
    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    // The step to take back, now counted as undone; only when canUndo().
    Step &undo() { return m_steps[--m_done]; }
    // The step to do again, now counted as done; only when canRedo().
    Step &redo() { return m_steps[m_done++]; }

    void setFloor(std::size_t bytes, std::string_view shown);
    std::size_t bound(std::string_view shown) const;
    // The steps undo can take back from here.
    std::size_t undoableSteps() const { return m_done; }
    // How many lists a user could want back the bound has made unreachable so far: dropped
    // steps before a whole-list replacement, a large edit or a case change, but not one whose
    // list was empty or is still shown or held by a kept whole-list step.
    std::size_t droppedListSteps() const { return m_droppedListSteps; }
    // The bytes the history holds, its bookkeeping included: a step costs the memory its
    // buffers take, capacity and all.
    std::size_t bytes() const;

private:
    void trim(std::string_view shown);
    // Whether a dropped step made a list unreachable that a user could want back; kept is the
    // first step that stays.
    bool wantedBack(const Step &step, std::size_t kept, std::string_view shown) const;
    // The oldest step the bound may not drop.
    std::size_t firstKeptStep() const;
    static std::size_t cost(const Step &step);

    // A deque, so that dropping the oldest steps frees their buffers instead of moving short
    // strings into them.
    std::deque<Step> m_steps;
    std::size_t m_done = 0;
    std::size_t m_floor = std::size_t(64) << 20;
    std::size_t m_droppedListSteps = 0;
};
