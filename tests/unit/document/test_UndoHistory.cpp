#include "document/UndoHistory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Step = UndoHistory::Step;

Step Whole(std::string list)
{
    Step step;
    step.removed = std::move(list);
    step.whole = true;
    return step;
}

Step Edit(int64_t position, std::string removed, std::string inserted)
{
    return Step {position, std::move(removed), std::move(inserted)};
}

Step CaseChange(std::vector<uint64_t> changed)
{
    Step step;
    step.caseChange = true;
    step.changed = std::move(changed);
    return step;
}

const std::string Shown = "the list shown";
const std::string Kept(1000, 'k');
const std::string Other(1000, 'o');

struct DroppedCase
{
    const char *name;
    Step oldest;
    std::size_t counted;
};

void PrintTo(const DroppedCase &c, std::ostream *out)
{
    *out << c.name;
}

class Dropped : public testing::TestWithParam<DroppedCase>
{
};

// The oldest step goes behind two whole-list steps that fill the bound; only a list the user
// could still want back counts as dropped.
TEST_P(Dropped, CountsOnlyAListAUserCouldWantBack)
{
    const DroppedCase &c = GetParam();
    UndoHistory history;
    history.setFloor(0, Shown);
    history.push(Step(c.oldest), Shown);
    history.push(Whole(Kept), Shown);
    ASSERT_EQ(history.undoableSteps(), 2u);
    history.push(Whole(Other), Shown);

    EXPECT_EQ(history.undoableSteps(), 2u);
    EXPECT_EQ(history.droppedListSteps(), c.counted);
    EXPECT_LE(history.bytes(), history.bound(Shown));
}

INSTANTIATE_TEST_SUITE_P(
    UndoHistory, Dropped,
    testing::Values(DroppedCase {"another list", Whole(std::string(500, 'a')), 1},
                    DroppedCase {"an empty list", Whole(""), 0},
                    DroppedCase {"the list shown", Whole(Shown), 0},
                    DroppedCase {"a list a kept step holds", Whole(Kept), 0},
                    DroppedCase {"a large edit",
                                 [] {
                                     Step step = Edit(0, std::string(500, 'a'), "b");
                                     step.large = true;
                                     return step;
                                 }(),
                                 1},
                    DroppedCase {"a small edit", Edit(3, std::string(500, 'a'), "b"), 0},
                    DroppedCase {"a case change that changed bytes", CaseChange({0, 4}), 1},
                    DroppedCase {"a case change that changed nothing", CaseChange({0, 0}), 0}),
    [](const testing::TestParamInfo<DroppedCase> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            c = c == ' ' ? '_' : c;
        return name;
    });

// Over the bound the oldest steps go, but never the newest, nor one undo took back: dropping
// that would break the chain redo follows.
TEST(UndoHistory, DropsOnlyDoneStepsBeforeTheNewest)
{
    const auto edits = [](UndoHistory &history) {
        for (int64_t i = 0; i < 4; ++i)
            history.push(Edit(i, std::string(1000, char('a' + i)), "x"), Shown);
    };
    UndoHistory done;
    edits(done);
    done.setFloor(0, Shown);
    EXPECT_EQ(done.undoableSteps(), 1u);
    EXPECT_EQ(done.undo().position, 3);
    EXPECT_FALSE(done.canUndo());

    UndoHistory undone;
    edits(undone);
    EXPECT_EQ(undone.undo().position, 3);
    EXPECT_EQ(undone.undo().position, 2);
    undone.setFloor(0, Shown);
    EXPECT_FALSE(undone.canUndo());
    EXPECT_EQ(undone.redo().position, 2);
    EXPECT_EQ(undone.redo().position, 3);
    EXPECT_FALSE(undone.canRedo());

    // A new step forgets what could be redone.
    undone.undo();
    undone.push(Edit(9, "", "y"), Shown);
    EXPECT_FALSE(undone.canRedo());
    EXPECT_EQ(undone.newest()->position, 9);
    EXPECT_EQ(undone.undoableSteps(), 1u);
}

// The bound counts the two newest lists replaced, not the third: after a paste, a run and
// Clear the pasted list still fits beside the run's.
TEST(UndoHistory, BoundCountsTheTwoNewestListsReplaced)
{
    UndoHistory history;
    history.setFloor(0, Shown);
    const std::size_t empty = history.bound(Shown);
    history.push(Whole(std::string(100000, 'p')), Shown);
    history.push(Whole(std::string(50000, 'r')), Shown);
    const std::size_t withPaste = history.bound(Shown);
    EXPECT_GE(withPaste, 2 * 100000u);
    history.push(Whole(std::string(10, 'c')), Shown);
    EXPECT_EQ(history.bound(Shown), 2 * 50001 + (empty - 2 * (Shown.size() + 1)));
    EXPECT_LT(history.bound(Shown), withPaste);
    // A floor above it wins.
    history.setFloor(std::size_t(1) << 30, Shown);
    EXPECT_EQ(history.bound(Shown), std::size_t(1) << 30);
}

} // namespace
