// The element tree: geometry (origin, containment, transform against python3's evaluation of
// the same formula), ownership, hit tests, input delivery and the cursor request.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// The python script divides by the same rounded value when it turns radians into degrees.
constexpr float kPi = 3.1415927f;

// The scene stand-in: a top-level child list.
class Root : public ISuperview {
public:
    Renderable* asRenderable() override { return nullptr; }
};

// Makes a heap element; the superview it is added to owns and deletes it.
Renderable* box(Vec2 position, Vec2 size) { return (new Renderable())->setPosition(position)->setSize(size); }

TEST(ElementGeometry, OriginsAndContainment) {
    // Scaling works about the centre of the unscaled frame. A 50 by 50 box at 0 has its centre at
    // 25; doubled it is 100 wide, so its origin is 25 - 50 = -25. The last box has its centre at x
    // 50 and is 50 wide after scaling, so its origin is 50 - 25 = 25.
    struct Case {
        const char* what;
        Vec2 position, size, scale;
        Vec2 origin;
    } cases[] = {
        {"unscaled", {10, 20}, {50, 50}, {1, 1}, {10, 20}},
        {"scale 2 keeps the centre", {0, 0}, {50, 50}, {2, 2}, {-25, -25}},
        {"scale 0.5 per axis", {0, 0}, {100, 40}, {0.5f, 1}, {25, 0}},
    };
    for (const auto& c : cases) {
        Renderable element;
        element.setPosition(c.position)->setSize(c.size)->setScale(c.scale);
        EXPECT_FLOAT_EQ(element.getFrameOrigin().x, c.origin.x) << c.what;
        EXPECT_FLOAT_EQ(element.getFrameOrigin().y, c.origin.y) << c.what;
    }

    Renderable thin;
    thin.setSize({0.5f, 100});
    // An element half a pixel wide contains no point, not even one on its middle line.
    for (float y : {0.0f, 0.25f, 50.0f, 100.0f}) EXPECT_FALSE(thin.containsPoint(0.25f, y)) << y;
    Renderable pixel;
    pixel.setPosition({10, 10})->setSize({1, 1});
    // Both edges count as inside: a box at 10 of size 1 contains 10 and 11, but not 11.01 or 9.99.
    EXPECT_TRUE(pixel.containsPoint(10, 10));
    EXPECT_TRUE(pixel.containsPoint(11, 11));
    EXPECT_FALSE(pixel.containsPoint(11.01f, 11));
    EXPECT_FALSE(pixel.containsPoint(10, 9.99f));
}

TEST(ElementGeometry, ChildrenTurnAndScaleWithTheirSuperview) {
    Root root;
    Renderable* parent = box({100, 100}, {100, 100});
    root.addSubview(parent);
    // Child centre 15 px right of the parent's centre (150, 150).
    Renderable* child = box({55, 40}, {20, 20});
    parent->addSubview(child);
    EXPECT_FLOAT_EQ(child->getCenter().x, 165);
    EXPECT_FLOAT_EQ(child->getCenter().y, 150);

    // A quarter turn takes the child's offset from the parent's centre from (15, 0) to (0, 15).
    parent->setRotation(kPi / 2);
    EXPECT_NEAR(child->getCenter().x, 150, 1e-3);
    EXPECT_NEAR(child->getCenter().y, 165, 1e-3);  // below: positive turns clockwise on screen
    EXPECT_FLOAT_EQ(child->getAccumulatedRotation(), kPi / 2);

    child->setRotation(0.25f)->setScale({3, 1})->setAlpha(0.5f);
    parent->setRotation(0)->setScale({2, 0.5f})->setAlpha(0.4f);
    // Rotations add up, while scales and alphas multiply along the tree: scale 3 * 2 = 6 and 1 *
    // 0.5 = 0.5, width 20 * 6 = 120, alpha 0.5 * 0.4 = 0.2.
    EXPECT_FLOAT_EQ(child->getAccumulatedRotation(), 0.25f);
    EXPECT_FLOAT_EQ(child->getAccumulatedScale().x, 6);
    EXPECT_FLOAT_EQ(child->getAccumulatedScale().y, 0.5f);
    EXPECT_FLOAT_EQ(child->getScaledSize().x, 120);
    EXPECT_FLOAT_EQ(child->getAccumulatedAlpha(), 0.2f);
}

// python3 evaluates the transform from the raw fields of a parent and a child.
std::vector<float> pythonTransform(const std::string& parent, const std::string& child, float w, float h) {
    // The script's origin() stores the accumulated scale, scaled size, rotation and origin in the
    // element's dictionary, so the parent must be done before the child that reads them. M then
    // places the unit square at the child's origin and turns it about its centre; the angle is
    // negated because positive turns are clockwise on screen. The last line prints M column by
    // column, the order in which Mat4 keeps its elements.
    std::ostringstream script;
    script << "import math\n"
              "def mul(a,b): return [[sum(a[i][k]*b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]\n"
              "def T(x,y): return [[1,0,0,x],[0,1,0,y],[0,0,1,0],[0,0,0,1]]\n"
              "def S(x,y): return [[x,0,0,0],[0,y,0,0],[0,0,1,0],[0,0,0,1]]\n"
              "def R(d):\n"
              "  r=math.radians(d); return [[math.cos(r),-math.sin(r),0,0],[math.sin(r),math.cos(r),0,0],[0,0,1,0],[0,0,0,1]]\n"
              "def origin(e, q):\n"
              "  p,z,k=e['p'],e['z'],e['k']\n"
              "  ks=(k[0]*(q['ks'][0] if q else 1), k[1]*(q['ks'][1] if q else 1)); m=(z[0]*ks[0], z[1]*ks[1])\n"
              "  e['ks']=ks; e['m']=m; e['rot']=e['r']+(q['rot'] if q else 0)\n"
              "  if not q: e['o']=(p[0]+z[0]/2-m[0]/2, p[1]+z[1]/2-m[1]/2); return\n"
              "  o,n,kk,r=q['o'],q['m'],q['ks'],q['rot']\n"
              "  c=(kk[0]*(p[0]+z[0]/2)-n[0]/2, kk[1]*(p[1]+z[1]/2)-n[1]/2)\n"
              "  rc=(math.cos(r)*c[0]-math.sin(r)*c[1], math.sin(r)*c[0]+math.cos(r)*c[1])\n"
              "  e['o']=(o[0]+n[0]/2+rc[0]-m[0]/2, o[1]+n[1]/2+rc[1]-m[1]/2)\n"
              "parent=" << parent << "\nchild=" << child << "\nw,h=" << w << "," << h << "\n"
              "origin(parent,None); origin(child,parent)\n"
              "o,s=child['o'],child['m']\n"
              "M=mul(mul(mul(mul(T(o[0]/w*2-1,1-o[1]/h*2),S(s[0]/w*2,s[1]/h*2)),T(0.5,-0.5)),R(-(child['rot']/3.1415927*180))),T(-0.5,0.5))\n"
              "print(' '.join(repr(M[r][c]) for c in range(4) for r in range(4)))\n";
    std::string quoted = script.str();
    std::string escaped;
    // The script goes to the shell in single quotes, so each quote inside it closes the string,
    // adds an escaped quote and opens it again. Without this the dictionary keys would lose their
    // quotes.
    for (char ch : quoted) escaped += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    const auto result = jvtest::runCommand("python3 -c '" + escaped + "'");
    // ASSERT_EQ cannot be used in a function that returns a value. After a failure the caller's
    // check for 16 values ends the test.
    EXPECT_EQ(result.exitCode, 0);
    std::istringstream in(result.output);
    std::vector<float> values;
    float value;
    while (in >> value) values.push_back(value);
    return values;
}

// The cases are a plain child, a scaled and turned child in a scaled and turned parent, and a half
// turn of the parent with a quarter turn of a strongly stretched child.
TEST(ElementGeometry, TransformMatchesPythonEvaluation) {
    struct Case {
        Vec2 parentPosition, parentSize, parentScale;
        float parentRotation;
        Vec2 position, size, scale;
        float rotation;
    } cases[] = {
        {{0, 0}, {800, 600}, {1, 1}, 0, {10, 20}, {50, 50}, {1, 1}, 0},
        {{100, 50}, {300, 200}, {2, 0.5f}, 0.3f, {40, 60}, {80, 30}, {1.5f, 1}, -0.7f},
        {{-20, 400}, {64, 64}, {1, 1}, kPi, {0, 0}, {10, 90}, {0.25f, 4}, kPi / 2},
    };
    const float w = 800, h = 600;
    for (const auto& c : cases) {
        Root root;
        Renderable* parent = box(c.parentPosition, c.parentSize);
        parent->setScale(c.parentScale)->setRotation(c.parentRotation);
        root.addSubview(parent);
        Renderable* child = box(c.position, c.size);
        child->setScale(c.scale)->setRotation(c.rotation);
        parent->addSubview(child);

        auto element = [](Vec2 p, Vec2 z, Vec2 k, float r) {
            std::ostringstream text;
            // Nine significant digits identify a float exactly, so python starts from the same
            // inputs.
            text.precision(9);
            text << "{'p':(" << p.x << "," << p.y << "),'z':(" << z.x << "," << z.y << "),'k':(" << k.x << "," << k.y
                 << "),'r':" << r << "}";
            return text.str();
        };
        const auto expected = pythonTransform(element(c.parentPosition, c.parentSize, c.parentScale, c.parentRotation),
                                              element(c.position, c.size, c.scale, c.rotation), w, h);
        // Has to stop the test, since the loop below indexes expected up to 15.
        ASSERT_EQ(expected.size(), 16u);
        const Mat4 actual = child->applyTransform(w, h);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected[i], 1e-4) << "element " << i;
        // The y flip: the element's top-left corner (unit square (0, 0)) lands at its origin.
        if (c.rotation == 0 && c.parentRotation == 0) {
            // Elements 12 and 13 are the translation. In the first case the origin (10, 20) in an
            // 800 by 600 view gives 10 / 800 * 2 - 1 = -0.975 and 1 - 20 / 600 * 2 = 0.933.
            const Vec2 o = child->getFrameOrigin();
            EXPECT_NEAR(actual.m[12], o.x / w * 2 - 1, 1e-5);
            EXPECT_NEAR(actual.m[13], 1 - o.y / h * 2, 1e-5);
        }
    }
}

TEST(ElementTree, OwnershipOrderAndTags) {
    cryptotest::LogCapture log;
    Root root;
    Renderable* a = box({0, 0}, {10, 10});
    Renderable* b = box({0, 0}, {10, 10});
    Renderable* c = box({0, 0}, {10, 10});
    root.addSubview(a);
    root.addSubview(b);
    // A second add of the same child warns and leaves the list as it was; a double entry would
    // lead to a double delete.
    root.addSubview(a);
    EXPECT_TRUE(log.has("2: ISuperview::addSubview: Renderable added twice!")) << log.all();
    EXPECT_EQ(root.getSubviews(), (std::vector<Renderable*>{a, b}));
    EXPECT_EQ(a->getSuperview(), nullptr);  // the scene is no element

    root.bringSubviewToFront(c);  // not yet a child: simply added
    root.bringSubviewToFront(a);
    EXPECT_EQ(root.getSubviews(), (std::vector<Renderable*>{b, c, a}));
    Renderable* d = box({0, 0}, {10, 10});
    // Below means just before in the list, since later children lie on top of earlier ones.
    root.insertSubviewBelow(d, c);
    EXPECT_EQ(root.getSubviews(), (std::vector<Renderable*>{b, d, c, a}));

    Renderable* deep = box({0, 0}, {1, 1});
    deep->setTag(7);
    c->addSubview(deep);
    EXPECT_EQ(deep->getSuperview(), c);
    b->setTag(7);
    // The tag is on both deep and b. The search looks at a, then at c and its child, and so meets
    // deep before it gets to b.
    EXPECT_EQ(root.viewWithTag(7), deep);  // last child first, depth first
    EXPECT_EQ(root.viewWithTag(99), nullptr);

    root.removeSubview(c);  // deletes c and deep (ASan sees any leak or reuse)
    EXPECT_EQ(root.getSubviews(), (std::vector<Renderable*>{b, d, a}));
    EXPECT_EQ(root.viewWithTag(7), b);
    // On the stack, so removing a non-child must not delete it.
    Renderable stranger;
    root.removeSubview(&stranger);  // not a child: nothing
    EXPECT_EQ(root.getSubviews().size(), 3u);
}

TEST(ElementTree, HitTestsAndVisibility) {
    Root root;
    Renderable* back = box({0, 0}, {100, 100});
    Renderable* front = box({0, 0}, {100, 100});
    root.addSubview(back);
    root.addSubview(front);
    Renderable* inner = box({10, 10}, {20, 20});
    front->addSubview(inner);

    // The point lies in back, front and inner; the child wins over its parent, and front over back
    // because it was added later.
    EXPECT_EQ(root.hitTest(15, 15), inner);
    EXPECT_EQ(root.hitTest(50, 50), front);
    EXPECT_EQ(root.hitTest(150, 50), nullptr);
    front->setVisible(false);
    EXPECT_EQ(root.hitTest(50, 50), front);          // visibility not considered
    EXPECT_EQ(root.hitTestVisible(50, 50), back);    // the invisible element itself is skipped
    // Input and drawing differ here: a hidden element's child can still be hit, though nothing of
    // it is drawn.
    EXPECT_EQ(root.hitTestVisible(15, 15), inner);   // but not its visible child
}

// Notes click and leave calls under the element's name. The handlers keep a pointer to the
// recorder, so it must neither move nor die while the element still receives events.
struct Recorder {
    std::vector<std::string> calls;
    void attach(Renderable* element, const std::string& name) {
        element->setOnClick([this, name](UIEvent*, UIEventHandler*) { calls.push_back(name + ":click"); });
        element->setOnMouseLeave([this, name](UIEvent*, UIEventHandler*) { calls.push_back(name + ":leave"); });
    }
};

// In the first case leaving the button with the mouse down does not cancel the press, so coming
// back and releasing still clicks. A release inside without a press inside does nothing. In the
// last case the release itself is the first event outside, so leave is not tied to Move events.
TEST(ElementInput, ClickNeedsDownAndUpInOneElement) {
    struct Step {
        int type;
        int x, y;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    } cases[] = {
        {"down in, out, back, up in",
         {{UIMouseEvent::LeftDown, 5, 5}, {UIMouseEvent::Move, 50, 50}, {UIMouseEvent::Move, 5, 5},
          {UIMouseEvent::LeftUp, 5, 5}},
         {"button:leave", "button:click"}},
        {"down out, up in", {{UIMouseEvent::LeftDown, 50, 50}, {UIMouseEvent::LeftUp, 5, 5}}, {}},
        {"down in, up out", {{UIMouseEvent::LeftDown, 5, 5}, {UIMouseEvent::LeftUp, 50, 50}}, {"button:leave"}},
    };
    for (const auto& c : cases) {
        Root root;
        Renderable* button = box({0, 0}, {10, 10});
        root.addSubview(button);
        Recorder recorder;
        recorder.attach(button, "button");
        for (const auto& step : c.steps) {
            // A new event for every step, so a handled flag cannot carry over to the next.
            UIMouseEvent event(step.type, step.x, step.y);
            root.dispatchMouseEvent(&event);
        }
        EXPECT_EQ(recorder.calls, c.calls) << c.what;
    }
}

TEST(ElementInput, DeliveryOrderAndHandling) {
    Root root;
    Renderable* parent = box({0, 0}, {100, 100});
    Renderable* first = box({0, 0}, {100, 100});
    Renderable* last = box({0, 0}, {100, 100});
    root.addSubview(parent);
    parent->addSubview(first);
    parent->addSubview(last);
    std::vector<std::string> order;
    bool stopAtLast = false;
    // Makes a handler that copies the name but refers to order and stopAtLast, so changing the
    // flag later affects handlers already attached.
    auto note = [&](const std::string& name) {
        return [&order, &stopAtLast, name](UIEvent* event, UIEventHandler*) {
            order.push_back(name);
            if (stopAtLast && name == "last") event->handled = true;
        };
    };
    for (auto [element, name] : {std::pair<Renderable*, const char*>{parent, "parent"}, {first, "first"}, {last, "last"}}) {
        element->setOnMouseMove(note(name));
        element->setOnClick(note(name));
        // All three share one key code, so a single key press shows the whole delivery order.
        element->setKeyCode(13);
    }

    UIMouseEvent move(UIMouseEvent::Move, 5, 5);
    root.dispatchMouseEvent(&move);
    EXPECT_EQ(order, (std::vector<std::string>{"last", "first", "parent"}));  // last child first

    order.clear();
    // A key press with the element's key code runs its click handler; there is no separate key
    // handler here.
    UIKeyboardEvent key(UIKeyboardEvent::KeyDown, 13);
    root.dispatchKeyboardEvent(&key);
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "last", "first"}));  // the element first

    order.clear();
    stopAtLast = true;
    UIMouseEvent again(UIMouseEvent::Move, 6, 6);
    root.dispatchMouseEvent(&again);
    // Once last marks the event as handled, neither its sibling nor the parent gets it.
    EXPECT_EQ(order, (std::vector<std::string>{"last"}));

    order.clear();
    // Neither another key nor the release of the right key counts as a click.
    UIKeyboardEvent other(UIKeyboardEvent::KeyDown, 27);
    UIKeyboardEvent up(UIKeyboardEvent::KeyUp, 13);
    root.dispatchKeyboardEvent(&other);
    root.dispatchKeyboardEvent(&up);
    EXPECT_TRUE(order.empty());

    // Disabling silences only the parent's own handler; its children still get the event.
    parent->setDisabled(true);
    UIMouseEvent disabledMove(UIMouseEvent::Move, 7, 7);
    stopAtLast = false;
    root.dispatchMouseEvent(&disabledMove);
    EXPECT_EQ(order, (std::vector<std::string>{"last", "first"}));
}

// Writes every drawing call down as text, so a test can compare the whole sequence. haveTexture
// sets what bindTexture reports and with it whether the element is drawn textured or filled.
class RecordingContext : public DrawingContext {
public:
    std::vector<std::string> calls;
    bool haveTexture = false;
    void loadModelView(const Mat4&) override { calls.push_back("matrix"); }
    bool bindTexture(const std::u16string&) override {
        calls.push_back(haveTexture ? "texture" : "no-texture");
        return haveTexture;
    }
    void disableTexturing() override { calls.push_back("untextured"); }
    void setColor(float r, float g, float b, float a) override {
        std::ostringstream text;
        text << "color " << r << " " << g << " " << b << " " << a;
        calls.push_back(text.str());
    }
    void setBlendFunc(int s, int d) override { calls.push_back("blend " + std::to_string(s) + " " + std::to_string(d)); }
    void drawUnitQuad() override { calls.push_back("quad"); }
    void drawUnitSquareOutline(float width) override { calls.push_back("outline " + std::to_string(int(width))); }
};

TEST(ElementDrawing, FillTextureBorderAndHiddenSubtrees) {
    RecordingContext context;
    // The context is set for the whole process, so it is reset at the end; otherwise later drawing
    // would use a destroyed local.
    setDrawingContext(&context);
    Root root;
    Renderable* clear = box({0, 0}, {10, 10});
    clear->setColor(Color::transparent())->setBorder(2, Color::red())->setAlpha(0.5f);
    root.addSubview(clear);
    root.render(100, 100);
    // A transparent fill draws no quad, but the border is still drawn, with the element's alpha of
    // 0.5. The second untextured call belongs to the border.
    EXPECT_EQ(context.calls, (std::vector<std::string>{"matrix", "untextured", "untextured", "color 1 0 0 0.5", "outline 2"}));

    context.calls.clear();
    clear->setColor({0, 1, 0, 0.2f})->setBlendFunc(1, 0)->setBorder(0, Color::red());
    root.render(100, 100);
    // The fill uses the element's alpha 0.5, not the colour's own 0.2. The blend pair is set
    // before the quad and put back to 770 771 after it, so it does not affect the next element.
    // Border width 0 draws no outline.
    EXPECT_EQ(context.calls, (std::vector<std::string>{"matrix", "untextured", "color 0 1 0 0.5", "blend 1 0", "quad",
                                                       "blend 770 771"}));

    context.calls.clear();
    context.haveTexture = true;
    clear->setTexture(u"logo.png")->setBlendFunc(770, 771);
    root.render(100, 100);
    // A bound texture is drawn in white, so the green fill does not tint it, and only the alpha is
    // passed on. With the pair 770 771 no blend call is made at all.
    EXPECT_EQ(context.calls, (std::vector<std::string>{"matrix", "texture", "color 1 1 1 0.5", "quad"}));

    context.calls.clear();
    clear->addSubview(box({0, 0}, {5, 5}));
    clear->setVisible(false);
    root.render(100, 100);
    // The single matrix call is the hidden element's own; a visited child would have added a
    // second one.
    EXPECT_EQ(context.calls, (std::vector<std::string>{"matrix"}));  // nothing of it nor its child
    setDrawingContext(nullptr);
}

TEST(ElementCursor, ArrowGoesToTheWindowLayer) {
    std::vector<CursorShape> asked;
    // The handler is global and refers to the local asked, so it has to be cleared before the test
    // ends.
    setCursorHandler([&](CursorShape shape) { asked.push_back(shape); });
    Renderable element;
    element.updateCursor();
    EXPECT_EQ(asked, (std::vector<CursorShape>{CursorShape::Arrow}));
    setCursorHandler(nullptr);
    element.updateCursor();  // no window layer: dropped
    EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
