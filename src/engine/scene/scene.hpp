#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/stage.hpp"
#include "engine/display/transitions.hpp"
#include "engine/platform/async.hpp"

namespace eng {

// One screen. The manager owns it; its view (a group) is owned by the
// manager's container for it. Hooks run in the order
// create → willShow → didShow → willHide → didHide → destroyed.
class Scene {
public:
    virtual ~Scene() = default;
    virtual void create() {}
    virtual void willShow() {}
    virtual void didShow() {}
    virtual void willHide() {}
    virtual void didHide() {}
    virtual void destroyed() {}
    // Rebuilds styled texts after the app comes back; only some scenes have it.
    virtual bool hasResume() const { return false; }
    virtual void resume() {}

    Group& view() { return *view_; }
    const std::string& sceneName() const { return name_; }
    // Tweens bound to this scene die with it.
    TweenOptions tweenOptions(std::int64_t time, std::int64_t delay = 0, Easing e = Easing::Linear,
                              std::function<void()> done = {}) const {
        TweenOptions o;
        o.time = time;
        o.delay = delay;
        o.easing = e;
        o.onComplete = std::move(done);
        o.owner = life_.watch();
        return o;
    }

protected:
    // What answers later reaches a scene through an eng::Request the scene
    // keeps as a member; where a service has no Request to give, through
    // this: `[self = weakRef(*this)] { if (auto* s = self.get()) ... }`.
    template <class Self>
    WeakRef<Self> weakRef(Self& self) const {
        return life_.weakRef(self);
    }

private:
    friend class SceneManager;
    std::string name_;
    Group* view_ = nullptr;  // owned by the manager's container for this scene
    // Ended by the manager before it destroys the scene, so nothing bound to
    // it runs while the scene's members are going.
    Lifetime life_;
};

enum class SceneEffect { None, Fade, CrossFade, FlipFade, ZoomOutIn, SlideLeft, SlideRight };

struct OverlayOptions {
    bool isModal = true;
    SceneEffect effect = SceneEffect::Fade;
    std::int64_t time = 400;
};

// Scenes by name. Requests made during a frame are queued and applied
// between frames, so a callback may change scenes without pulling the
// ground from under itself.
class SceneManager {
public:
    using Factory = std::function<std::unique_ptr<Scene>()>;
    // The named pictures a screen shows as it is built, asked before it
    // exists (they may depend on the game's state: the player's level).
    using Shows = std::function<std::vector<std::string>()>;
    SceneManager(Stage& stage, TransitionService& tweens, std::function<std::int64_t()> now);
    ~SceneManager();

    void registerScene(const std::string& name, Factory f, Shows shows = {});
    // What the named screen declared it shows; nothing for one that
    // declared nothing or is not registered.
    std::vector<std::string> showsOf(const std::string& name) const;
    // Destroys every scene and forgets every factory: whoever registered
    // them is going away (the scenes may refer to it).
    void reset();
    bool isRegistered(const std::string& name) const { return factories_.count(name) > 0; }
    std::vector<std::string> registeredNames() const;

    void gotoScene(const std::string& name, SceneEffect effect = SceneEffect::FlipFade, std::int64_t time = 500);
    void removeScene(const std::string& name);  // discard: next visit rebuilds it
    void showOverlay(const std::string& name, OverlayOptions opts = {});
    void hideOverlay(std::int64_t time = 400);

    // Applies queued requests; the loop calls it between frames.
    void applyPending();
    bool busy() const { return transitioning_ || !queue_.empty(); }

    std::string currentName() const { return current_ ? current_->sceneName() : std::string(); }
    Scene* current() const { return current_; }
    Scene* overlay() const { return overlay_.get(); }
    Scene* find(const std::string& name) const;
    std::function<void(const std::string&)> onSceneShown;  // for logs and the driver

private:
    struct Request {
        enum Kind { Goto, Remove, ShowOverlay, HideOverlay } kind;
        std::string name;
        SceneEffect effect = SceneEffect::None;
        std::int64_t time = 0;
        OverlayOptions overlay;
    };
    struct Live {
        std::unique_ptr<Scene> scene;
        Handle<Group> container;
        bool doomed = false;  // discarded while shown: destroyed once hidden
    };
    bool doGoto(const Request& r);
    void doRemove(const std::string& name);
    void doShowOverlay(const Request& r);
    void doHideOverlay(std::int64_t time);
    void closeOverlayNow();
    void destroy(Scene* s);
    Live* liveOf(const Scene* s);
    Scene* build(const std::string& name, Group& layer, Handle<Group>& containerOut);
    void finishTransition();

    Stage& stage_;
    TransitionService& tweens_;
    std::function<std::int64_t()> now_;
    std::map<std::string, Factory> factories_;
    std::map<std::string, Shows> shows_;
    std::vector<Live> live_;
    std::map<std::string, Scene*> cached_;  // not discarded, by name
    Scene* current_ = nullptr;              // always one of live_
    Scene* leaving_ = nullptr;
    std::unique_ptr<Scene> overlay_;
    Handle<Group> overlayContainer_;
    std::int64_t overlayCloseAt_ = -1;
    std::vector<Request> queue_;
    bool transitioning_ = false;
    std::int64_t transitionEnd_ = 0;
};

}  // namespace eng
