// Machine-wide load figures: plausible ranges on both backends (the figures are live).
#include "platform/env.h"
#include "platform/sysstat.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>

using namespace zelto::platform;

TEST(SysStat, CpuTimesOnlyGrow) {
    auto a = cpu_times();
    ASSERT_TRUE(a.has_value());
    EXPECT_GT(a->total, 0u);
    EXPECT_LE(a->idle, a->total);
    volatile double spin = 0;
    for (int i = 0; i < 20'000'000; ++i)
        spin = spin + i * 0.5;
    auto b = cpu_times();
    ASSERT_TRUE(b.has_value());
    EXPECT_GE(b->total, a->total);
    EXPECT_GE(b->idle, a->idle);
    EXPECT_LE(b->idle - a->idle, b->total - a->total);
}

TEST(SysStat, MemoryFitsInTotal) {
    auto m = memory_status();
    ASSERT_TRUE(m.has_value());
    EXPECT_GT(m->total, 64ull * 1024 * 1024);
    EXPECT_GT(m->available, 0u);
    EXPECT_LE(m->available, m->total);
#ifndef _WIN32
    // The kernel's own count of the machine's pages, so the figure is the total and not a field
    // next to it.
    const auto pages = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES));
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(m->total, pages * page);
#endif
}

TEST(SysStat, BootTimeIsUptimeAgo) {
    auto up = uptime_seconds();
    auto boot = boot_time();
    ASSERT_TRUE(up.has_value());
    ASSERT_TRUE(boot.has_value());
    EXPECT_GT(*up, 0.0);
    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LT(*boot, now);
    // The two clocks are read separately; they agree to well within a minute.
    EXPECT_NEAR(static_cast<double>(now - *boot), *up, 60.0);
}

TEST(SysStat, SystemDriveUse) {
    auto d = disk_usage(env("SystemDrive").value_or("C:") + "\\");
    ASSERT_TRUE(d.has_value());
    EXPECT_GT(d->total, 0u);
    EXPECT_LE(d->used, d->total);
    EXPECT_LE(d->free, d->total);
}

TEST(SysStat, MissingDriveHasNoUse) {
    EXPECT_FALSE(disk_usage("Q:\\surely\\not\\here\\").has_value());
}

TEST(SysStat, ProcessorCounts) {
    int logical = logical_processors();
    int cores = physical_cores();
    EXPECT_GE(logical, 1);
    EXPECT_GE(cores, 0);
    EXPECT_LE(cores, logical);
    if (auto mhz = cpu_clock_mhz()) EXPECT_GT(*mhz, 0.0);
}
