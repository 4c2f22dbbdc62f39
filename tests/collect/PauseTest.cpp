// Pauses of a run: drawn from the settings, and ended at once by a stop.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "collect/Pause.h"
#include "http/CancelToken.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(PauseUnlessCancelled, ACancelDuringALongPauseEndsItAtOnce) {
    http::CancelToken cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(20));
        cancel.Cancel();
    });
    const auto start = Clock::now();
    // A stopper thread cancels 20 ms into a ten-minute pause, and the pause must return false to
    // show it did not run out.
    const bool completed = collect::PauseUnlessCancelled(std::chrono::minutes(10), &cancel);
    const auto waited = Clock::now() - start;
    stopper.join();
    EXPECT_FALSE(completed);
    // Ten minutes asked for: only the cancel can have ended it this soon.
    EXPECT_LT(waited, std::chrono::minutes(1));
}

TEST(PauseUnlessCancelled, AlreadyCancelledOrZeroReturnsAtOnceAndAShortPauseRunsOut) {
    http::CancelToken cancelled;
    cancelled.Cancel();
    // An already cancelled token returns false even for a zero pause, so the cancel is checked
    // ahead of the duration.
    EXPECT_FALSE(collect::PauseUnlessCancelled(std::chrono::minutes(10), &cancelled));
    EXPECT_FALSE(collect::PauseUnlessCancelled(milliseconds(0), &cancelled));

    http::CancelToken live;
    EXPECT_TRUE(collect::PauseUnlessCancelled(milliseconds(0), &live));
    const auto start = Clock::now();
    // On a live token the pause returns true only after running its full length, and it leaves the
    // token uncancelled.
    EXPECT_TRUE(collect::PauseUnlessCancelled(milliseconds(30), &live));
    EXPECT_GE(Clock::now() - start, milliseconds(30));
    EXPECT_FALSE(live.IsCancelled());
    // The token is free again for the request engine that comes next.
    EXPECT_TRUE(live.Register([] {}));
    live.Unregister();
}

struct Recorded {
    std::vector<milliseconds> waits;
    // Returns a wait function that records each requested length and reports it finished without
    // sleeping, so Pacer tests run at once.
    collect::Pacer::Wait Wait() {
        return [this](milliseconds d, http::CancelToken*) {
            waits.push_back(d);
            return true;
        };
    }
};

TEST(Pacer, NoPauseBeforeTheFirstRowAndUniformBetweenTheBoundsAfter) {
    Recorded rec;
    // The settings here are a row pause drawn from 1000 to 3000 ms, no page pause and a fixed seed
    // of 42.
    collect::Pacer pacer({1000, 3000, 0}, 42, rec.Wait());
    for (int i = 0; i < 2001; ++i) {
        ASSERT_TRUE(pacer.BeforeTickedRow(nullptr));
    }
    // 2001 rows give 2000 waits, because the first ticked row has none before it.
    ASSERT_EQ(rec.waits.size(), 2000u);
    int low = 0;
    int high = 0;
    long long sum = 0;
    for (milliseconds w : rec.waits) {
        ASSERT_GE(w.count(), 1000);
        ASSERT_LE(w.count(), 3000);
        // Below 1500 and above 2500 are each a quarter of the range, so a uniform draw puts about
        // 500 of 2000 in each; 350 leaves room for spread, and the mean should be near 2000.
        low += w.count() < 1500 ? 1 : 0;
        high += w.count() > 2500 ? 1 : 0;
        sum += w.count();
    }
    // Both ends are reached about as often as a uniform draw reaches them.
    EXPECT_GT(low, 350);
    EXPECT_GT(high, 350);
    EXPECT_NEAR(static_cast<double>(sum) / 2000.0, 2000.0, 100.0);
}

TEST(Pacer, DefaultsNeverWaitAndEqualBoundsWaitExactly) {
    Recorded none;
    // All settings are zero, so no wait is recorded, yet every call still reports that the run
    // goes on.
    collect::Pacer defaults({}, 1, none.Wait());
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(defaults.BeforeTickedRow(nullptr));
        EXPECT_TRUE(defaults.BeforePage(nullptr));
    }
    EXPECT_TRUE(none.waits.empty());

    Recorded fixed;
    collect::Pacer pacer({250, 250, 700}, 1, fixed.Wait());
    pacer.BeforeTickedRow(nullptr);
    pacer.BeforeTickedRow(nullptr);
    pacer.BeforePage(nullptr);
    pacer.BeforePage(nullptr);
    pacer.BeforePage(nullptr);
    // Two rows give one 250 ms wait, and three pages give two 700 ms waits, so the first page also
    // has no pause before it.
    EXPECT_EQ(fixed.waits, (std::vector<milliseconds>{milliseconds(250), milliseconds(700), milliseconds(700)}));

    // A maximum below the minimum counts as the minimum.
    collect::Pacer inverted({400, 100, 0}, 1);
    // NextRowPause draws a length without waiting, and with a minimum of 400 and a maximum of 100
    // it gives 400.
    EXPECT_EQ(inverted.NextRowPause(), milliseconds(400));
}

TEST(Pacer, ACancelledRunDoesNotGoOnEvenWithoutAPause) {
    http::CancelToken cancel;
    cancel.Cancel();
    collect::Pacer pacer({}, 1);
    // The token is cancelled, so each call returns false even though the settings ask for no
    // pause.
    EXPECT_FALSE(pacer.BeforeTickedRow(&cancel));
    EXPECT_FALSE(pacer.BeforeTickedRow(&cancel));
    EXPECT_FALSE(pacer.BeforePage(&cancel));
}

} // namespace
