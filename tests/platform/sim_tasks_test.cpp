// The simulated PC's Task Scheduler library (the sim tools' own store; nothing to check on Windows).
#ifndef _WIN32
#include "platform/sim/tasks_store.h"

#include <gtest/gtest.h>

using namespace zelto::platform::sim;

// A stored task has to be found by its path in another case or without the leading backslash.
TEST(SimTasks, EnableDisableFindWithoutCaseAndDelete) {
    put_task({"\\Zelto Test\\Job", true, "Ready", "Tester", "<Task/>"});
    ASSERT_TRUE(set_task_enabled("\\zelto test\\JOB", false));
    auto t = find_task("Zelto Test\\Job");
    ASSERT_TRUE(t.has_value());
    EXPECT_FALSE(t->enabled);
    EXPECT_EQ(t->state, "Disabled");
    ASSERT_TRUE(set_task_enabled("\\Zelto Test\\Job", true));
    // Enabling has to turn the state back from "Disabled" to "Ready".
    EXPECT_EQ(find_task("\\Zelto Test\\Job")->state, "Ready");
    put_task({"\\Zelto Test\\Job", true, "Running", "Tester", "<Task/>"});
    // The second put_task under the same path has to replace the task, so the list holds it once.
    size_t count = 0;
    for (auto& x : list_tasks()) count += x.path == "\\Zelto Test\\Job";
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(delete_task("\\Zelto Test\\Job"));
    // Once the task is gone, a second delete and a change both report false.
    EXPECT_FALSE(delete_task("\\Zelto Test\\Job"));
    EXPECT_FALSE(set_task_enabled("\\Zelto Test\\Job", false));
    EXPECT_FALSE(find_task("\\Zelto Test\\Job").has_value());
}
#endif
