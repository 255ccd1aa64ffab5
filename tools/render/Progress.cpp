#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tesvaro {

ProgressState progressState(const std::vector<JobProgress>& jobs) {
    ProgressState state;
    long long total = 0, done = 0;
    std::size_t finished = 0;
    for (const auto& job : jobs) {
        bool over = job.finished.load(std::memory_order_relaxed);
        finished += over ? 1 : 0;
        total += job.inputTotal;
        done += over ? job.inputTotal
                     : std::min(job.inputFrames.load(std::memory_order_relaxed), job.inputTotal);
        if (job.rate > 0.0)
            state.audioSeconds +=
                static_cast<double>(job.writtenFrames.load(std::memory_order_relaxed)) / job.rate;
    }
    if (total > 0)
        state.fraction = static_cast<double>(done) / static_cast<double>(total);
    else if (!jobs.empty())
        state.fraction = static_cast<double>(finished) / static_cast<double>(jobs.size());
    if (finished < jobs.size())
        state.fraction = std::min(state.fraction, 0.99);
    return state;
}

std::string progressLine(double fraction, double audioSeconds, double wallSeconds) {
    constexpr int kWidth = 30;
    fraction = std::clamp(fraction, 0.0, 1.0);
    int filled = static_cast<int>(std::floor(fraction * kWidth));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');
    char text[128];
    if (wallSeconds > 0.0)
        std::snprintf(text, sizeof text, "[%s] %3d%%  %7.1f s audio  %6.1fx real time", bar.c_str(),
                      static_cast<int>(std::floor(fraction * 100.0)), audioSeconds,
                      audioSeconds / wallSeconds);
    else
        std::snprintf(text, sizeof text, "[%s] %3d%%  %7.1f s audio", bar.c_str(),
                      static_cast<int>(std::floor(fraction * 100.0)), audioSeconds);
    return text;
}

void Console::line(std::ostream& stream, const std::string& text) {
    std::lock_guard lock(mutex);
    clearLocked();
    stream << text << std::endl;
}

void Console::drawProgress(const std::string& text) {
    std::lock_guard lock(mutex);
    if (!progress)
        return;
    bar << '\r' << text << "\033[K" << std::flush;
    drawn = true;
}

void Console::finishJob(const std::vector<Message>& messages) {
    std::lock_guard lock(mutex);
    clearLocked();
    for (const auto& m : messages)
        *m.stream << m.text << std::endl;
    if (remaining > 0)
        --remaining;
    // The last job's report is the last thing on the screen.
    if (remaining == 0)
        progress = false;
}

void Console::clear() {
    std::lock_guard lock(mutex);
    clearLocked();
}

void Console::clearLocked() {
    if (drawn)
        bar << "\r\033[K" << std::flush;
    drawn = false;
}

} // namespace tesvaro
