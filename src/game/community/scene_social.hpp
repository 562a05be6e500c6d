#pragma once
#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/back_key.hpp"
#include "game/core/scene_context.hpp"

namespace eng {
class WebViewService;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;

// scene_social: the web service's best reports page in a web view under
// the title "Best Reports". Its callers discard it before each visit; the
// web view lives from just before the screen comes into view until MENU or
// the back key closes it.
class SceneSocial final : public eng::Scene, public ClosesWebView {
public:
    explicit SceneSocial(SceneContext& c);
    ~SceneSocial() override;

    void create() override;
    void willShow() override;
    void didShow() override;
    void willHide() override;
    bool hasResume() const override { return true; }
    void resume() override;
    void closeWebView() override;

    eng::DisplayObject* title() const { return title_.get(); }
    eng::DisplayObject* hint() const { return hint_.get(); }
    eng::DisplayObject* menuButton() const { return menu_.get(); }
    // What the screen says in place of the page when it has none to show.
    eng::DisplayObject* noPageMessage() const { return noPage_.get(); }

private:
    Platform& platform_;
    eng::WebViewService& webView_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    eng::Handle<eng::DisplayObject> title_, hint_, menu_, noPage_;
    bool webViewOpen_ = false;
    bool hasPage_ = false;
    bool leaving_ = false;
};

}  // namespace game
