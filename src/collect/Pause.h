#pragma once

// Pauses of a run that a stop ends at once: the wait is on the run's cancel token, never a plain
// sleep.

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>

#include "collect/RunSettings.h"

namespace http {
class CancelToken;
}

namespace collect {

// Waits for `duration`, or less when `cancel` is cancelled meanwhile (or already was). Returns
// false when the wait ended by the cancel. A zero or negative duration returns at once.
bool PauseUnlessCancelled(std::chrono::milliseconds duration, http::CancelToken* cancel);

// The pauses of one run, drawn from the settings.
class Pacer {
public:
    using Wait = std::function<bool(std::chrono::milliseconds, http::CancelToken*)>;

    // `wait` defaults to PauseUnlessCancelled; tests pass one that records instead of waiting.
    explicit Pacer(PacingSettings settings, std::uint32_t seed = std::random_device{}(), Wait wait = nullptr);

    // Uniform between the minimum and the maximum (a maximum below the minimum counts as the minimum).
    std::chrono::milliseconds NextRowPause();

    // The pause before a ticked row: none before the run's first. False when cancelled.
    bool BeforeTickedRow(http::CancelToken* cancel);
    // The pause before a listing page: none before the collection's first. False when cancelled.
    bool BeforePage(http::CancelToken* cancel);

private:
    PacingSettings settings_;
    std::mt19937 random_;
    Wait wait_;
    bool rowSeen_ = false;
    bool pageSeen_ = false;
};

} // namespace collect
