#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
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

// Writes one line per frame (tab-separated, a header first) and keeps the
// samples for the summary written at the end.
class FrameStats {
public:
    explicit FrameStats(const std::filesystem::path& file);
    bool ok() const { return static_cast<bool>(out_); }
    void add(FrameSample s);
    // Appends the summary to the file (as # lines) and returns it.
    std::string finish();

private:
    std::ofstream out_;
    std::vector<FrameSample> samples_;
    bool finished_ = false;
};

}  // namespace eng
