#include "engine/facade/frame_loader.hpp"

#include <algorithm>

#include "engine/facade/engine.hpp"

namespace eng {

FrameLoader::FrameLoader(Engine& engine) : engine_(engine), openedFrame_(engine.frameCount()) {}

FrameLoader::~FrameLoader() { stop(); }

void FrameLoader::add(LoaderStage stage) {
    stages_.push_back(std::make_unique<LoaderStage>(std::move(stage)));
    wake();
}

void FrameLoader::wake() {
    // Every frame: a frame comes at least a millisecond after the one before.
    if (!frames_.active() && active()) frames_ = engine_.timers().every(1, [this] { onFrame(); });
}

bool FrameLoader::active() const {
    return std::any_of(stages_.begin(), stages_.end(), [](const auto& s) { return s->pending(); });
}

double FrameLoader::progress() const {
    if (stages_.empty()) return 1;
    double sum = 0;
    for (const auto& s : stages_)
        if (!s->pending())
            sum += 1;
        else if (s->progress)
            sum += std::clamp(s->progress(), 0.0, 1.0);
    return sum / static_cast<double>(stages_.size());
}

bool FrameLoader::frameHasTime() const {
    const auto deadline = engine_.frameDeadline();
    return !deadline || engine_.frameClockNow() < *deadline;
}

void FrameLoader::onFrame() {
    if (engine_.frameCount() < openedFrame_ + 2) return;
    for (std::size_t i = 0; i < stages_.size(); ++i) {
        LoaderStage* s = stages_[i].get();
        if (!s->pending()) continue;
        if (s->watches) {
            s->slice();
            continue;
        }
        int made = 0;
        do {
            s->slice();
            ++made;
            ++slices_;
        } while (s->pending() && (s->perFrame <= 0 || made < s->perFrame) && frameHasTime());
        break;
    }
    if (!active()) frames_.cancel();
}

void FrameLoader::finishStage(LoaderStage& s) {
    if (s.finish) {
        s.finish();
        return;
    }
    // A stage that only watches work beside the game and gave no way to wait
    // for it is left to that work: spinning here would never end in a build
    // whose work runs on this thread at the next frame.
    if (s.watches) return;
    while (s.pending()) {
        s.slice();
        ++slices_;
    }
}

void FrameLoader::finishNow() {
    // From the first stage each time: finishing one may feed an earlier one.
    for (;;) {
        auto it = std::find_if(stages_.begin(), stages_.end(), [](const auto& s) { return s->pending(); });
        if (it == stages_.end()) break;
        LoaderStage* s = it->get();
        finishStage(*s);
        if (s->pending()) break;  // a finish that could not end its stage: leave it to the frames
    }
    if (!active()) frames_.cancel();
}

void FrameLoader::stop() {
    frames_.cancel();
    auto stages = std::move(stages_);
    stages_.clear();
    for (auto& s : stages)
        if (s->finishOnStop && s->pending()) finishStage(*s);
}

}  // namespace eng
