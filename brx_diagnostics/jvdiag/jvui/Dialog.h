#pragma once
// A page: a child widget built from a template kept as data (ids, kinds and rectangles in
// dialog units of the 8-point font), with the page's text and background colours.
#include <QWidget>
#include <map>
#include <vector>

#include "brx_diagnostics/jvdiag/jvui/Colours.h"

namespace JvUI {

class Control;

enum class ItemKind { PushButton, Text, Progress, Frame };
enum ItemStyle : unsigned { kLeft = 0, kCentre = 1, kRight = 2, kCentreImage = 4, kPathEllipsis = 8, kHidden = 0x10, kDefault = 0x20 };
struct TemplateItem {
    int id;
    ItemKind kind;
    QRect dialogUnits;
    unsigned style;
};
struct DialogTemplate {
    int id;
    QSize dialogUnits;
    std::vector<TemplateItem> items;
};

// Dialog units to pixels by the base units of the 8-point template font.
QRect dluToPixels(const QRect& units);

class Dialog : public QWidget {
public:
    Dialog();
    ~Dialog() override;

    // Builds the page inside `parent` and runs OnInitDialog.
    bool CreateModeless(const DialogTemplate& page, QWidget* parent);
    virtual bool OnInitDialog();
    // 1 and 2 end the page; other ids return 1.
    virtual int OnCommand(int id, int code, QWidget* control);
    virtual void OnDestroy() {}

    // Takes over the template item `id` with `control`.
    void Attach(Control& control, int id);
    const TemplateItem* Item(int id) const;
    // The widget of item `id` (a plain label when no control took it over).
    QWidget* ItemWidget(int id) const;

    Colour textColour() const { return text_; }
    Colour backgroundColour() const { return background_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DialogTemplate* template_ = nullptr;
    std::map<int, QWidget*> widgets_;
    Colour text_ = 0x000000;
    Colour background_ = 0xFFFFFF;
};

}  // namespace JvUI
