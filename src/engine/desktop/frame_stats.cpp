/*
 * Timing figures for the frame loop and for start-up, gathered in memory and turned into text.
 * FrameStats writes a line for each added frame and keeps the sample; finish groups the samples by
 * scene, works out percentiles and appends the summary to the same file. StartupTimeline is
 * independent of the frames: its steps are marked as they end, and its text goes in front of the
 * summary when it is passed to finish.
 */
#include "engine/desktop/frame_stats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace eng {

namespace {

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    // With 10 values, p = 50 gives rank 5, which is index 4, and p = 99 gives ceil(9.9) = 10, the
    // largest. The clamp below keeps the rank at 1 or more, since taking 1 from an unsigned 0
    // would wrap round.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

FrameSummary::Row rowOf(const std::vector<const FrameSample*>& frames) {
    FrameSummary::Row r;
    std::vector<double> busy, interval;
    for (const FrameSample* f : frames) {
        ++r.frames;
        if (f->drawn) ++r.drawn;
        if (f->busyMs() > frameBudgetMs) ++r.over;
        busy.push_back(f->busyMs());
        interval.push_back(f->intervalMs);
    }
    // The two lists are sorted apart from each other, so the figures of one row need not come from
    // the same frame.
    std::sort(busy.begin(), busy.end());
    std::sort(interval.begin(), interval.end());
    r.busyP50 = percentile(busy, 50);
    r.busyP99 = percentile(busy, 99);
    r.busyMax = busy.empty() ? 0 : busy.back();
    r.intervalP50 = percentile(interval, 50);
    r.intervalP99 = percentile(interval, 99);
    r.intervalMax = interval.empty() ? 0 : interval.back();
    return r;
}

// The column widths must match those of the heading in formatFrameSummary, or the table no longer
// lines up.
std::string rowText(const std::string& name, const FrameSummary::Row& r) {
    return fmt::format("{:<24} {:>7} {:>7} {:>8.2f} {:>8.2f} {:>8.2f} {:>8.2f} {:>8.2f} {:>8.2f} {:>6}\n", name,
                       r.frames, r.drawn, r.busyP50, r.busyP99, r.busyMax, r.intervalP50, r.intervalP99, r.intervalMax,
                       r.over);
}

}  // namespace

FrameSummary summarizeFrames(const std::vector<FrameSample>& samples) {
    FrameSummary s;
    // The groups hold pointers into samples rather than copies, so they are good only while that
    // vector lives unchanged; the rows made from them hold plain numbers.
    std::map<std::string, std::vector<const FrameSample*>> byScene;
    std::vector<const FrameSample*> all;
    for (const auto& f : samples) {
        byScene[f.scene.empty() ? "(none)" : f.scene].push_back(&f);
        all.push_back(&f);
    }
    for (const auto& [name, frames] : byScene) s.scenes[name] = rowOf(frames);
    s.all = rowOf(all);
    return s;
}

std::string formatFrameSummary(const FrameSummary& s) {
    std::string out = fmt::format("{:<24} {:>7} {:>7} {:>8} {:>8} {:>8} {:>8} {:>8} {:>8} {:>6}\n", "scene", "frames",
                                  "drawn", "busy50", "busy99", "busyMax", "ivl50", "ivl99", "ivlMax", ">16.7");
    for (const auto& [name, r] : s.scenes) out += rowText(name, r);
    out += rowText("all", s.all);
    out += "(ms; busy = work + draw + present; >16.7 = frames busy longer than one 60 Hz frame)\n";
    return out;
}

// Both clocks are read at nearly the same moment: the steady one measures the steps without being
// moved by clock changes, the system one gives the origin a wall-clock value.
StartupTimeline::StartupTimeline()
    : origin_(std::chrono::steady_clock::now()),
      originEpochUs_(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count()) {}

void StartupTimeline::mark(const std::string& step, std::optional<TimePoint> began) {
    const auto ms = [this](TimePoint t) { return std::chrono::duration<double, std::milli>(t - origin_).count(); };
    const double at = ms(std::chrono::steady_clock::now());
    // If the last mark ended at 40 ms and this one ends at 100, it took 60; given a began at 30 ms
    // it took 70. Steps that ran side by side can therefore add up to more than the time that
    // passed.
    const double from = began ? ms(*began) : marks_.empty() ? 0.0 : marks_.back().atMs;
    marks_.push_back({step, at, at - from});
}

bool StartupTimeline::has(const std::string& step) const {
    return std::any_of(marks_.begin(), marks_.end(), [&](const Mark& m) { return m.step == step; });
}

std::string StartupTimeline::format() const {
    std::string out = fmt::format("start-up origin_epoch_us {}\n", originEpochUs_);
    for (const auto& m : marks_)
        out += fmt::format("start-up {:<14} at {:>8.2f} ms  took {:>7.2f} ms\n", m.step, m.atMs, m.tookMs);
    return out;
}

FrameStats::FrameStats(const std::filesystem::path& file) : out_(file) {
    if (out_) out_ << "frame\tat_ms\tinterval_ms\twork_ms\tdraw_ms\tpresent_ms\tdrawn\tscene\n";
}

// The frame number is the count of samples kept so far, so the first line is 0, and the line has
// to be written before the sample is moved away. Samples are kept even when the file could not be
// opened, so the returned summary is still complete.
void FrameStats::add(FrameSample s) {
    if (out_)
        out_ << fmt::format("{}\t{:.3f}\t{:.3f}\t{:.3f}\t{:.3f}\t{:.3f}\t{}\t{}\n", samples_.size(), s.atMs,
                            s.intervalMs, s.workMs, s.drawMs, s.presentMs, s.drawn ? 1 : 0, s.scene);
    samples_.push_back(std::move(s));
}

std::string FrameStats::finish(const StartupTimeline* startup) {
    const std::string text =
        (startup ? startup->format() : std::string()) + formatFrameSummary(summarizeFrames(samples_));
    // The file receives the summary once, however often finish is called; the text is returned
    // each time.
    if (!finished_ && out_) {
        std::string commented;
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            commented += "# " + text.substr(start, end - start) + "\n";
            // A final newline puts start at the text's size and ends the loop, so no bare # line
            // follows.
            start = end == std::string::npos ? text.size() : end + 1;
        }
        out_ << commented;
        out_.flush();
    }
    finished_ = true;
    return text;
}

}  // namespace eng
