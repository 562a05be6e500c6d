/*
 * Finds an object in the display tree by its label, searching depth first, and taps it through the
 * engine at its centre.
 */
#include "engine/widget/automation.hpp"

#include "engine/facade/engine.hpp"

namespace eng {

namespace {

DisplayObject* search(DisplayObject& obj, std::string_view wanted) {
    // Returning here also rules out everything inside a hidden group.
    if (!obj.isVisible || obj.alpha <= 0) return nullptr;
    if ((!obj.automationLabel.empty() && obj.automationLabel == wanted) || obj.label() == wanted) return &obj;
    if (auto* g = dynamic_cast<Group*>(&obj)) {
        const auto& kids = g->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (DisplayObject* hit = search(**it, wanted)) return hit;
    }
    return nullptr;
}

}  // namespace

DisplayObject* findByLabel(Group& root, std::string_view labelOrText) {
    // An empty text would otherwise match the first object whose label() is empty.
    if (labelOrText.empty()) return nullptr;
    return search(root, labelOrText);
}

bool tapObject(Engine& engine, DisplayObject& obj) {
    // Bounds from 10 to 30 give 20.
    const auto b = obj.contentBounds();
    return engine.tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
}

}  // namespace eng
