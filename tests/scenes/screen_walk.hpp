#pragma once
// What a walk of the screens looks at: every object as it is drawn, and the
// words drawn over other words.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/clip.hpp"

namespace testing_support {

struct Seen {
    eng::DisplayObject* obj;
    eng::DisplayObject::Bounds bounds;  // the part a clipping group lets show
    const eng::DisplayObject* clipper;  // the innermost clipping group it lies in
};

// Objects as drawn: what a scroll view or a list clips away is not on the
// screen, and what it cuts shows only up to its edges.
inline void collect(eng::DisplayObject& o, const eng::DisplayObject::Bounds& screen, std::vector<Seen>& out,
                    std::optional<eng::DisplayObject::Bounds> clip = {}, const eng::DisplayObject* clipper = nullptr) {
    if (!o.isVisible || o.alpha <= 0.01) return;
    auto b = o.contentBounds();
    if (clip) {
        if (b.xMax <= clip->xMin || b.xMin >= clip->xMax || b.yMax <= clip->yMin || b.yMin >= clip->yMax) return;
        b = {std::max(b.xMin, clip->xMin), std::max(b.yMin, clip->yMin), std::min(b.xMax, clip->xMax),
             std::min(b.yMax, clip->yMax)};
    }
    out.push_back({&o, b, clipper});
    if (auto* cg = dynamic_cast<eng::ClipGroup*>(&o)) {
        eng::DisplayObject::Bounds box{};
        cg->worldTransform().apply(0, 0, box.xMin, box.yMin);
        cg->worldTransform().apply(cg->clipWidth, cg->clipHeight, box.xMax, box.yMax);
        if (clip)
            box = {std::max(box.xMin, clip->xMin), std::max(box.yMin, clip->yMin), std::min(box.xMax, clip->xMax),
                   std::min(box.yMax, clip->yMax)};
        // Scrolling content runs on past the screen's top and bottom edges
        // by design; sideways it must still fit.
        box.yMin = std::max(box.yMin, screen.yMin);
        box.yMax = std::min(box.yMax, screen.yMax);
        clip = box;
        clipper = cg;
    }
    if (auto* g = dynamic_cast<eng::Group*>(&o))
        for (auto& c : g->children()) collect(*c, screen, out, clip, clipper);
}

inline bool isAncestor(const eng::DisplayObject* a, const eng::DisplayObject* b) {
    for (const eng::DisplayObject* p = b->parent(); p; p = p->parent())
        if (p == a) return true;
    return false;
}

// Words drawn over other words: texts, styled texts and buttons whose drawn
// boxes cross by more than a little, neither inside the other. A list's or
// a scroll view's rows pass under what stands over it by design: only
// objects of the same scrolling content (or none) are compared. Objects go
// by their names where they have them (a draw's missions are random).
inline std::set<std::string> overlaps(const std::vector<Seen>& objs) {
    std::set<std::string> out;
    const auto words = [](const eng::DisplayObject* o) {
        const std::string t = o->typeName();
        return t == "text" || t == "styledtext" || t == "button";
    };
    const double slack = 2;
    for (std::size_t i = 0; i < objs.size(); ++i) {
        if (!words(objs[i].obj)) continue;
        for (std::size_t j = i + 1; j < objs.size(); ++j) {
            if (!words(objs[j].obj)) continue;
            const auto *a = objs[i].obj, *b = objs[j].obj;
            if (objs[i].clipper != objs[j].clipper || isAncestor(a, b) || isAncestor(b, a)) continue;
            const auto &p = objs[i].bounds, &q = objs[j].bounds;
            const double w = std::min(p.xMax, q.xMax) - std::max(p.xMin, q.xMin);
            const double h = std::min(p.yMax, q.yMax) - std::max(p.yMin, q.yMin);
            const auto key = [](const eng::DisplayObject* o) {
                for (const eng::DisplayObject* n = o; n; n = n->parent())
                    if (!n->name.empty()) return n->name;
                return o->label();
            };
            if (w > slack && h > slack) out.insert("'" + key(a) + "' over '" + key(b) + "'");
        }
    }
    return out;
}

// The screens a walk shows: every registered one but the loading screen and
// the alert.
inline std::vector<std::string> walkedScreens(AppHarness& h) {
    std::vector<std::string> out;
    for (const auto& name : h.app().platform().engine().scenes().registeredNames())
        if (name != "scene_loading" && name != "scene_alert") out.push_back(name);
    return out;
}

// Shows `name` afresh, past every screen's entrance animation, and gives its
// objects as drawn; nothing (with the failure said) when it does not show.
inline std::optional<std::vector<Seen>> showScreen(AppHarness& h, const std::string& name) {
    auto& app = h.app();
    app.nav().removeScene(name);
    app.nav().gotoScene(name, eng::SceneEffect::None, 0);
    h.advance(6500);
    if (app.nav().currentSceneName() != name) {
        ADD_FAILURE() << name << " did not show: " << app.nav().currentSceneName() << " did";
        return std::nullopt;
    }
    eng::Scene* s = app.platform().engine().scenes().current();
    if (!s) {
        ADD_FAILURE() << "no screen shown";
        return std::nullopt;
    }
    const auto& vp = app.platform().viewport();
    std::vector<Seen> objs;
    collect(s->view(),
            {vp.screenOriginX, vp.screenOriginY, vp.screenOriginX + vp.actualContentWidth,
             vp.screenOriginY + vp.actualContentHeight},
            objs);
    return objs;
}

// Every button is labelled and does something; every button and text lies
// on the screen.
inline void expectWiredButtonsOnTheScreen(const std::vector<Seen>& objs, const eng::Viewport& vp) {
    for (const auto& [obj, bb, clipper] : objs) {
        if (auto* b = dynamic_cast<eng::Button*>(obj)) {
            EXPECT_TRUE(!b->id().empty() || !b->label().empty() || !b->name.empty())
                << "a button without label, id or name";
            EXPECT_TRUE(static_cast<bool>(b->onRelease) || static_cast<bool>(b->onPress))
                << "button '" << b->label() << b->name << "' does nothing";
        }
        const std::string type = obj->typeName();
        if (type == "button" || type == "text") {
            const double slack = 2;
            EXPECT_GE(bb.xMin, vp.screenOriginX - slack) << type << " '" << obj->label() << "' left of the screen";
            EXPECT_LE(bb.xMax, vp.screenOriginX + vp.actualContentWidth + slack)
                << type << " '" << obj->label() << "' right of the screen";
            EXPECT_GE(bb.yMin, vp.screenOriginY - slack) << type << " '" << obj->label() << "' above the screen";
            EXPECT_LE(bb.yMax, vp.screenOriginY + vp.actualContentHeight + slack)
                << type << " '" << obj->label() << "' below the screen";
        }
    }
}

}  // namespace testing_support
