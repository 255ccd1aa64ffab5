// Progress of the renders under way, and the terminal output that shows it
// between the tool's messages.
#pragma once

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tesvaro {

// One job's progress, written by its worker and read by the display.
struct JobProgress {
    long long inputTotal = 0; // input frames, 0 if not known in advance
    double rate = 0.0;
    std::atomic<long long> inputFrames{0};   // input frames consumed
    std::atomic<long long> writtenFrames{0}; // output frames in the file so far
    std::atomic<bool> finished{false};       // tail done and file complete
};

struct ProgressState {
    double fraction = 0.0;     // below 1 until every job has finished
    double audioSeconds = 0.0; // of output written, all jobs
};

// The tail after each input has no length known in advance, so the display
// holds below 100 % until every job is done.
ProgressState progressState(const std::vector<JobProgress>& jobs);

// "[#########-----------]  45%   3.6 s audio   41.2x real time", fraction in
// 0..1, seconds of audio rendered and of wall-clock time spent.
std::string progressLine(double fraction, double audioSeconds, double wallSeconds);

// Messages and a progress line that share the terminal: a message clears the
// line first, and once the last job has reported nothing is drawn again.
class Console {
  public:
    Console(std::ostream& progressStream, bool showProgress, std::size_t jobs)
        : bar(progressStream), progress(showProgress), remaining(jobs) {}

    void line(std::ostream& stream, const std::string& text);
    void drawProgress(const std::string& text);

    struct Message {
        std::ostream* stream;
        std::string text;
    };
    // A job's closing messages, printed together.
    void finishJob(const std::vector<Message>& messages);
    void clear();

  private:
    void clearLocked();
    std::mutex mutex;
    std::ostream& bar;
    bool progress;
    bool drawn = false;
    std::size_t remaining;
};

} // namespace tesvaro
