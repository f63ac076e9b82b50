#pragma once
// A drop-down choice list (the installer's language chooser): collapsed it shows the selected
// option; expanded it lays all options out over an overlay that dims the scene. Options are
// subviews of the choice; the selected one stands first. GUI thread only.
#include <functional>
#include <vector>

#include "newInstaller/installerUI/toolkit/Renderable.h"

class OpenGLScene;

class UIMultipleChoice : public Renderable {
public:
    using SelectionCallback = std::function<void(Renderable* option)>;
    using HighlightCallback = std::function<void(UIMultipleChoice* choice, Renderable* option, bool highlighted)>;

    // `scene` shows the choice; its view size sizes the overlay.
    explicit UIMultipleChoice(OpenGLScene* scene);

    void onMouseEvent(UIMouseEvent* event) override;

    virtual void setExpandedHeight(float height);
    virtual void setCollapsedHeight(float height);
    // Adopts `option` as a subview; the first one becomes the selected option.
    virtual void addOption(Renderable* option);
    virtual void setOnSelectionChanged(SelectionCallback callback);
    virtual void setOnOptionHighlighted(HighlightCallback callback);
    // The first visible option, in list order, holding the point.
    virtual Renderable* optionAt(float x, float y);
    virtual std::vector<Renderable*> getOptions() const;

    bool isExpanded() const { return expanded; }
    Renderable* getSelectedOption() const { return selected; }
    Renderable* getOverlay() const { return overlay; }

private:
    void onOptionClick(UIEvent* event, Renderable* option);
    void onOptionHover(UIEvent* event, Renderable* option);
    void expand();
    void collapse();
    void layOut();

    std::vector<Renderable*> options;
    bool expanded = false;
    bool openedByHover = false;  // expanded by the pointer's arrival, not yet clicked
    Renderable* selected = nullptr;
    Renderable* highlighted = nullptr;
    SelectionCallback onSelectionChanged;
    HighlightCallback onOptionHighlighted;
    float expandedHeight = 10;
    float collapsedHeight = 5;
    Renderable* overlay;
    OpenGLScene* scene;
};
