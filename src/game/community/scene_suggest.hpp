#pragma once
#include <memory>

#include "engine/scene/scene.hpp"
#include "game/services/server_checks.hpp"

namespace eng {
class Button;
class TableView;
class TextBox;
struct RowRenderEvent;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
class ServerChecks;
struct SceneContext;

// The suggestion box: a text box for a new mission idea, SEND TO PLUMORA,
// and the player's earlier suggestions with their XP state. Sending moves it
// to the result state (a message and SUGGEST ANOTHER) once the service has
// answered; SUGGEST ANOTHER brings the entry state back.
class SceneSuggest final : public eng::Scene {
public:
    explicit SceneSuggest(SceneContext& c);
    ~SceneSuggest() override;

    void create() override;
    void willShow() override;
    void didShow() override;
    void willHide() override;
    bool hasResume() const override { return true; }
    void resume() override;

    eng::TextBox* textBox() const { return textBox_.get(); }

private:
    enum class Mode { Entry, Sending, Result };

    void createTextBox();
    void createButtons();
    void createList();
    void fillList();
    void renderRow(const eng::RowRenderEvent& e);
    void send();
    void showResult(const SubmitResult& result);
    void suggestAnother();
    void showTextBox(bool shown);
    double tabletOffset() const;

    Platform& platform_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    ServerChecks& checks_;
    Mode mode_ = Mode::Entry;
    std::unique_ptr<eng::TextBox> textBox_;
    eng::Handle<eng::DisplayObject> title_, message_;
    eng::Handle<eng::Button> send_, another_, menu_;
    eng::Handle<eng::TableView> list_;
    bool leaving_ = false;
    // The overlay's and the web service's answers reach this screen while these live.
    eng::Request overlayAsk_, submit_;
};

}  // namespace game
