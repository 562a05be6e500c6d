/*
 * Runs the life of full screens and of a single overlay above them, by name. Requests gather in
 * queue_, and applyPending() drains them by the injected clock, so hooks and callbacks may ask for
 * changes while one is being made. A change of scene starts in doGoto() and ends in
 * finishTransition() on a later pass, or in the same call when there is nothing to animate. Full
 * scenes live in live_ and stay built but hidden between visits, with cached_ as the index by
 * name; the overlay has its own slot and is built afresh for each showing.
 */
#include "engine/scene/scene.hpp"

#include <algorithm>

namespace eng {

SceneManager::SceneManager(Stage& stage, TransitionService& tweens, std::function<std::int64_t()> now)
    : stage_(stage), tweens_(tweens), now_(std::move(now)) {}

// Each scene's lifetime is ended before its destroyed() hook, so callbacks bound to it are cut off
// first. The pointers into live_ are cleared before the scenes they point to are freed.
SceneManager::~SceneManager() {
    if (overlay_) {
        overlay_->life_.end();
        overlay_->destroyed();
        overlay_.reset();
    }
    for (auto& l : live_) {
        l.scene->life_.end();
        l.scene->destroyed();
    }
    current_ = leaving_ = nullptr;
    live_.clear();
}

// Registering a name again replaces its factory for later builds; a scene already built stays as
// it is. Leaving out `shows` also erases an earlier declaration, so it can't outlast the factory
// it belonged to.
void SceneManager::registerScene(const std::string& name, Factory f, Shows shows) {
    factories_[name] = std::move(f);
    if (shows)
        shows_[name] = std::move(shows);
    else
        shows_.erase(name);
}

std::vector<std::string> SceneManager::showsOf(const std::string& name) const {
    auto it = shows_.find(name);
    return it == shows_.end() ? std::vector<std::string>{} : it->second();
}

void SceneManager::reset() {
    queue_.clear();
    // destroy() erases the entry it is given, which is what ends the loop that follows.
    closeOverlayNow();
    while (!live_.empty()) destroy(live_.back().scene.get());
    current_ = leaving_ = nullptr;
    transitioning_ = false;
    // A running change is abandoned here without finishTransition(), so touches must be unblocked
    // by hand.
    stage_.touchesBlocked = false;
    factories_.clear();
    shows_.clear();
    stage_.flush();
}

std::vector<std::string> SceneManager::registeredNames() const {
    std::vector<std::string> out;
    for (auto& [n, f] : factories_) out.push_back(n);
    return out;
}

void SceneManager::gotoScene(const std::string& name, SceneEffect effect, std::int64_t time) {
    queue_.push_back({Request::Goto, name, effect, time, {}});
}
void SceneManager::removeScene(const std::string& name) { queue_.push_back({Request::Remove, name, {}, 0, {}}); }
void SceneManager::showOverlay(const std::string& name, OverlayOptions opts) {
    queue_.push_back({Request::ShowOverlay, name, opts.effect, opts.time, opts});
}
void SceneManager::hideOverlay(std::int64_t time) { queue_.push_back({Request::HideOverlay, {}, {}, time, {}}); }

// Finds neither the overlay nor a scene discarded while on show, even though both still exist.
Scene* SceneManager::find(const std::string& name) const {
    auto it = cached_.find(name);
    return it == cached_.end() ? nullptr : it->second;
}

// The pointer goes into a vector: it holds until live_ next grows or shrinks.
SceneManager::Live* SceneManager::liveOf(const Scene* s) {
    for (auto& l : live_)
        if (l.scene.get() == s) return &l;
    return nullptr;
}

Scene* SceneManager::build(const std::string& name, Group& layer, Handle<Group>& containerOut) {
    auto f = factories_.find(name);
    if (f == factories_.end()) return nullptr;
    std::unique_ptr<Scene> s = f->second();
    auto& container = layer.add<Group>();
    container.name = "scene:" + name;
    // Scenes scale and flip about the centre of the content area.
    container.x = 160;
    // The container sits at (160, 240) and the view at (-160, -240) within it, so at scale 1 the
    // view's origin lands on (0, 0), while scaling the container shrinks towards (160, 240).
    container.y = 240;
    auto& view = container.add<Group>();
    view.x = -160;
    view.y = -240;
    view.name = name;
    s->name_ = name;
    s->view_ = &view;
    containerOut = container.handle<Group>();
    Scene* raw = s.get();
    // The layer decides who owns the scene. Ownership, name and view are all set before create()
    // runs, so that hook may use view(), which a scene's constructor can't.
    if (&layer == &stage_.sceneLayer()) {
        live_.push_back({std::move(s), containerOut, false});
        cached_[name] = raw;
    } else {
        overlay_ = std::move(s);
    }
    raw->create();
    return raw;
}

void SceneManager::destroy(Scene* s) {
    auto it = std::find_if(live_.begin(), live_.end(), [s](const Live& l) { return l.scene.get() == s; });
    if (it == live_.end()) return;
    // The name may already belong to a newer instance. If "menu" is removed while shown and then
    // visited again, a second "menu" takes the cache entry, and destroying the first must leave it
    // there.
    if (cached_.count(s->sceneName()) && cached_[s->sceneName()] == s) cached_.erase(s->sceneName());
    if (current_ == s) current_ = nullptr;
    if (leaving_ == s) leaving_ = nullptr;
    s->life_.end();
    s->destroyed();
    if (Group* c = it->container.get()) c->removeSelf();
    live_.erase(it);
}

void SceneManager::applyPending() {
    const std::int64_t now = now_();
    // Finishing a change that is due comes first, so a Goto waiting for it can start in this same
    // pass.
    if (transitioning_ && now >= transitionEnd_) finishTransition();
    if (overlayCloseAt_ >= 0 && now >= overlayCloseAt_) closeOverlayNow();
    while (!queue_.empty()) {
        // Copied and taken off the queue before it is handled, because hooks may push further
        // requests and move the vector's storage. Those are handled in this same loop.
        Request r = queue_.front();
        // Stopping here holds back everything behind the Goto too, which keeps the requests in the
        // order they were made.
        if (r.kind == Request::Goto && transitioning_) break;  // wait for the running change
        queue_.erase(queue_.begin());
        switch (r.kind) {
            case Request::Goto:
                doGoto(r);
                break;
            case Request::Remove:
                doRemove(r.name);
                break;
            case Request::ShowOverlay:
                doShowOverlay(r);
                break;
            case Request::HideOverlay:
                doHideOverlay(r.time);
                break;
        }
    }
    stage_.flush();
}

bool SceneManager::doGoto(const Request& r) {
    if (!factories_.count(r.name)) return false;
    closeOverlayNow();
    Scene* target = find(r.name);
    // Going to the scene already shown still closes the overlay, but runs no scene hooks.
    if (target && target == current_) return true;
    Handle<Group> container;
    if (!target) target = build(r.name, stage_.sceneLayer(), container);
    if (!target) return false;
    // Looked up after build(), whose push_back may have moved the entries.
    Live* tl = liveOf(target);
    Group* tc = tl->container.get();
    Scene* old = current_;
    Group* oc = old ? liveOf(old)->container.get() : nullptr;

    tc->toFront();
    tc->isVisible = true;
    tc->alpha = 1;
    tc->xScale = tc->yScale = 1;
    target->willShow();
    if (old) old->willHide();

    leaving_ = old;
    current_ = target;
    std::int64_t t = std::max<std::int64_t>(0, r.time);
    SceneEffect effect = r.effect;
    if (tweens_.reducedMotion() && effect != SceneEffect::None) {
        // No flips, zooms or slides: a short cross-fade.
        effect = SceneEffect::CrossFade;
        t = std::min(t, TransitionService::maxReducedFadeMs);
    }
    const std::int64_t half = t / 2;
    // Nothing to animate: the change ends within this call, so didHide and didShow have run by its
    // return.
    if (effect == SceneEffect::None || t == 0) {
        transitioning_ = true;
        transitionEnd_ = now_();
        finishTransition();
        return true;
    }
    TweenOptions o;
    o.time = t;
    // Two-part effects: the old scene leaves in the first half (a), the new
    // one arrives in the second (b).
    TweenOptions a = o, b = o;
    a.time = half;
    // Takes the remainder, so both parts fill t exactly: with t = 501 the first takes 250, and the
    // second starts at 250 and takes 251.
    b.time = t - half;
    b.delay = half;
    switch (effect) {
        case SceneEffect::Fade:
        case SceneEffect::CrossFade:
            tc->alpha = 0;
            tweens_.to(*tc, {.alpha = 1.0}, o);
            if (oc) tweens_.to(*oc, {.alpha = 0.0}, o);
            break;
        case SceneEffect::FlipFade: {
            // The old scene flips away while fading, then the new one flips in.
            tc->alpha = 0;
            tc->xScale = 0.001;
            tweens_.to(*tc, {.xScale = 1.0, .alpha = 1.0}, b);
            if (oc) tweens_.to(*oc, {.xScale = 0.001, .alpha = 0.0}, a);
            break;
        }
        case SceneEffect::ZoomOutIn: {
            tc->alpha = 0;
            tc->xScale = tc->yScale = 0.001;
            tweens_.to(*tc, {.xScale = 1.0, .yScale = 1.0, .alpha = 1.0}, b);
            if (oc) tweens_.to(*oc, {.xScale = 0.001, .yScale = 0.001, .alpha = 0.0}, a);
            break;
        }
        case SceneEffect::SlideLeft:
        case SceneEffect::SlideRight: {
            const double dir = effect == SceneEffect::SlideLeft ? 1 : -1;
            // For SlideLeft the new scene starts at 640 and moves to 160 while the old one goes
            // from 160 to -320; SlideRight mirrors this.
            tc->x = 160 + 480 * dir;
            tweens_.to(*tc, {.x = 160.0}, o);
            if (oc) tweens_.to(*oc, {.x = 160 - 480 * dir}, o);
            break;
        }
        case SceneEffect::None:
            break;
    }
    transitioning_ = true;
    // The end is judged by the clock, not by the tweens completing; finishTransition() cancels
    // what is left of them and sets the final values.
    transitionEnd_ = now_() + t;
    stage_.touchesBlocked = true;
    return true;
}

void SceneManager::finishTransition() {
    transitioning_ = false;
    stage_.touchesBlocked = false;
    Scene* old = leaving_;
    leaving_ = nullptr;
    if (Scene* cur = current_) {
        if (Group* c = liveOf(cur)->container.get()) {
            tweens_.cancelAll(*c);
            c->alpha = 1;
            c->xScale = c->yScale = 1;
            c->x = 160;
            c->y = 240;
        }
    }
    if (old) {
        Live* l = liveOf(old);
        if (Group* c = l->container.get()) {
            tweens_.cancelAll(*c);
            c->isVisible = false;
            c->alpha = 1;
            c->xScale = c->yScale = 1;
            c->x = 160;
            c->y = 240;
        }
        // `l` is used again after this hook, so the hook must leave live_ alone; queued requests
        // do.
        old->didHide();
        if (l->doomed) {
            destroy(old);
        } else if (Group* c = l->container.get()) {
            // Kept for its next visit, without its textures: its texts,
            // layers and pictures are made or loaded again when it comes
            // back, in the frames while it is still transparent.
            c->releasePictures();
        }
    }
    // Comes last, so the new scene's didShow runs once the old one is hidden or destroyed.
    if (Scene* cur = current_) {
        cur->didShow();
        if (onSceneShown) onSceneShown(cur->sceneName());
    }
}

// Once the name is forgotten, removing it again does nothing until a new instance is built.
void SceneManager::doRemove(const std::string& name) {
    Scene* s = find(name);
    if (!s) return;
    if (s == current_ || s == leaving_) {
        // Shown right now: forget it by name so the next visit builds a new
        // one; this instance goes once it is hidden.
        liveOf(s)->doomed = true;
        cached_.erase(name);
        return;
    }
    destroy(s);
}

void SceneManager::doShowOverlay(const Request& r) {
    closeOverlayNow();
    Handle<Group> container;
    // Modal: a veil that swallows every touch below the overlay.
    Scene* s = build(r.name, stage_.overlayLayer(), container);
    if (!s) return;
    overlayContainer_ = container;
    Group* c = container.get();
    if (r.overlay.isModal) {
        // Fully transparent, and sent to the back of the container so that the overlay's own view
        // stays in front of it.
        auto& veil = c->add<Rect>(4000, 4000);
        veil.fill = Color{0, 0, 0, 0};
        veil.isHitTestable = true;
        veil.name = "modal veil";
        veil.onTouch = [](DisplayObject&, const TouchEvent&) { return true; };
        veil.toBack();
    }
    s->willShow();
    if (r.overlay.time > 0) {
        c->alpha = 0;
        TweenOptions o;
        o.time = r.overlay.time;
        tweens_.to(*c, {.alpha = 1.0}, o);
    }
    // The overlay's did-show follows its fade; timing it exactly is not
    // needed by anyone, so it runs at once after the fade was started.
    s->didShow();
}

void SceneManager::doHideOverlay(std::int64_t time) {
    if (!overlay_) return;
    // A second hide neither restarts the fade nor moves the closing time.
    if (overlayCloseAt_ >= 0) return;  // already closing
    overlay_->willHide();
    if (Group* c = overlayContainer_.get()) {
        TweenOptions o;
        o.time = time;
        tweens_.to(*c, {.alpha = 0.0}, o);
        // Taps during the fade must not reach the closing overlay's buttons.
        c->onTouch = [](DisplayObject&, const TouchEvent&) { return true; };
    }
    // Hiding at 1000 with a time of 400 gives 1400, and the first applyPending() at or after that
    // closes it.
    overlayCloseAt_ = now_() + std::max<std::int64_t>(time, 0);
    if (time <= 0) closeOverlayNow();
}

// The closing time is cleared even with no overlay, so an old one can't close the next overlay
// early. Moving overlay_ out first means the hooks already see no overlay, and a nested call
// returns at once.
void SceneManager::closeOverlayNow() {
    overlayCloseAt_ = -1;
    if (!overlay_) return;
    std::unique_ptr<Scene> s = std::move(overlay_);
    s->didHide();
    s->life_.end();
    s->destroyed();
    if (Group* c = overlayContainer_.get()) c->removeSelf();
    overlayContainer_.reset();
}

}  // namespace eng
