#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace eng {

// One frame of the loop, in milliseconds of real time.
struct FrameSample {
    double atMs = 0;        // start of the frame since the loop began
    double intervalMs = 0;  // since the start of the frame before
    double workMs = 0;      // the game's own work: events, timers, tweens, laying the frame out
    double drawMs = 0;      // handing the frame to the renderer (0 when nothing changed)
    double presentMs = 0;   // presenting it (0 when nothing changed)
    bool drawn = false;
    std::string scene;
    double busyMs() const { return workMs + drawMs + presentMs; }
};

// Figures of a set of frames, per scene.
struct FrameSummary {
    struct Row {
        std::size_t frames = 0, drawn = 0, over = 0;  // over: busy longer than one 60 Hz frame
        double busyP50 = 0, busyP99 = 0, busyMax = 0;
        double intervalP50 = 0, intervalP99 = 0, intervalMax = 0;
    };
    std::map<std::string, Row> scenes;
    Row all;
};

constexpr double frameBudgetMs = 1000.0 / 60.0;

FrameSummary summarizeFrames(const std::vector<FrameSample>& samples);
std::string formatFrameSummary(const FrameSummary& s);

// When the steps of a windowed start-up ended, in milliseconds since the host
// began (and that moment as wall-clock microseconds, so a launcher can add the
// time before it: loading the program and its libraries).
class StartupTimeline {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    StartupTimeline();
    // A step that ends now and began at the end of the one before, or at
    // `began` for work that ran beside the others.
    void mark(const std::string& step, std::optional<TimePoint> began = std::nullopt);
    bool has(const std::string& step) const;
    struct Mark {
        std::string step;
        double atMs = 0, tookMs = 0;
    };
    const std::vector<Mark>& marks() const { return marks_; }
    std::int64_t originEpochMicros() const { return originEpochUs_; }
    // "# start-up" lines: the origin, then each step with its end and length.
    std::string format() const;

private:
    TimePoint origin_;
    std::int64_t originEpochUs_ = 0;
    std::vector<Mark> marks_;
};

// Writes one line per frame (tab-separated, a header first) and keeps the
// samples for the summary written at the end.
class FrameStats {
public:
    explicit FrameStats(const std::filesystem::path& file);
    bool ok() const { return static_cast<bool>(out_); }
    void add(FrameSample s);
    // Appends the summary to the file (as # lines) and returns it; the
    // start-up's steps, when given, go before it.
    std::string finish(const StartupTimeline* startup = nullptr);

private:
    std::ofstream out_;
    std::vector<FrameSample> samples_;
    bool finished_ = false;
};

}  // namespace eng
