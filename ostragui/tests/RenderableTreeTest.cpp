// The renderable tree and its base drawing on a real OpenGL ES 2.0 context: moves, double
// entries, flags travelling up, shared programs, colours read back, and the draw calls
// prepareDraw asks for, counted by apitrace.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdlib>
#include <fstream>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderable.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using Node = std::shared_ptr<JV3DRenderable>;

// Reduces a child list to plain pointers, keeping order and repeats, so that lists are compared by
// identity. The pointers own nothing; the tests hold the nodes in local variables meanwhile.
std::vector<JV3DRenderable*> raw(const std::vector<Node>& nodes) {
    std::vector<JV3DRenderable*> out;
    for (const auto& n : nodes) out.push_back(n.get());
    return out;
}

// A container whose list can hold one child twice (as a subclass's own bookkeeping may).
class Container : public JV3DEmptyEntity {
public:
    using JV3DEmptyEntity::JV3DEmptyEntity;
    // Writes to children_ directly and so skips what addChild() does to the parent, the transform
    // and the flags. That is the one way here to get the same child into the list twice.
    void appendAgain(const Node& child) { children_.push_back(child); }
};

// Follows one child through adding, moving, a double entry and removal. After each step the list,
// the parent and the parent transform must agree, since a stale link in one of them would draw the
// child in the wrong place or keep it attached to a tree it has left.
TEST(RenderableTree, MovesDoubleEntriesAndFlags) {
    auto renderer = std::make_shared<JV3DRenderer>();
    auto a = makeRenderable<JV3DEmptyEntity>(renderer);
    auto b = makeRenderable<Container>(renderer);
    auto child = makeRenderable<JV3DEmptyEntity>(renderer);
    // 14 is the bits 2, 4 and 8 together, the state of a renderable that has just been made.
    EXPECT_EQ(a->flags(), 14u);

    a->addChild(child);
    EXPECT_EQ(child->parent(), a);
    // Compared by address: the child's node must hang on the parent's own node, not on a copy.
    EXPECT_EQ(child->transform().parent(), &a->transform());
    // Cleared by hand, so the check after the move can pass only if addChild() raised the flag
    // again.
    child->clearFlags(JV3DNeedsInit);

    // A move: gone from the old list, transform re-attached, to be initialised again.
    b->addChild(child);
    EXPECT_TRUE(a->children().empty());
    EXPECT_EQ(raw(b->children()), std::vector<JV3DRenderable*>{child.get()});
    EXPECT_EQ(child->transform().parent(), &b->transform());
    EXPECT_TRUE(child->flags() & JV3DNeedsInit);

    // Entered twice: one removeChild takes both entries, the rest keeps its order.
    auto other = makeRenderable<JV3DEmptyEntity>(renderer);
    b->addChild(other);
    // The list is now child, other, child. Removing just the first match would leave a child in it
    // that no longer has a parent.
    b->appendAgain(child);
    EXPECT_EQ(raw(b->children()), (std::vector<JV3DRenderable*>{child.get(), other.get(), child.get()}));
    JV3DRenderable::removeChild(b.get(), child.get());
    EXPECT_EQ(raw(b->children()), std::vector<JV3DRenderable*>{other.get()});
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->transform().parent(), nullptr);

    // The children list is a copy: changing the tree while walking it is safe.
    b->addChild(child);
    // Each call shortens the real list. The copy is unaffected by that and also holds a reference
    // to every node during the walk.
    for (const Node& n : b->children()) n->removeFromParent();
    EXPECT_TRUE(b->children().empty());

    // A deep colour change reaches the top-level renderable.
    auto top = makeRenderable<JV3DEmptyEntity>(renderer);
    auto middle = makeRenderable<JV3DEmptyEntity>(renderer);
    auto deep = makeRenderable<JV3DEmptyEntity>(renderer);
    // addChild() returns the child it was given, so the chain nests: middle goes under top and
    // deep under middle.
    top->addChild(middle)->addChild(deep);
    // Building the tree has raised flags too, so all are cleared and what is seen afterwards comes
    // from the colour change alone.
    for (JV3DRenderable* r : {top.get(), middle.get(), deep.get()}) r->clearFlags(0xFFFFFFFF);
    static_cast<JV3DEntity*>(deep.get())->setForegroundColor(glm::vec4(1, 0, 0, 1));
    // 6 is the bits 2 and 4. Both ancestors get the same value, so the change climbs past the
    // direct parent, and the bit 8 of a new renderable is not raised.
    EXPECT_EQ(top->flags(), 6u);
    EXPECT_EQ(middle->flags(), 6u);
}

// Counts its inits and draws so a traversal's reach shows.
class Counting : public JV3DEmptyEntity {
public:
    using JV3DEmptyEntity::JV3DEmptyEntity;
    // Returning true reports success. Neither this nor draw() calls the base class, so these
    // traversal tests need no OpenGL context.
    bool init() override { ++inits; return true; }
    void draw(JV3DCamera&) override { ++draws; }
    int inits = 0;
    int draws = 0;
};

// The tree is top with hiddenChild and shown below it, and grandchild below hiddenChild.
// Initialising goes through all four, while drawing stops at a hidden node and so misses its
// descendants, although grandchild is not hidden itself.
TEST(RenderableTree, HiddenSubtreesAreInitialisedButNotDrawn) {
    auto renderer = std::make_shared<JV3DRenderer>();
    auto top = makeRenderable<Counting>(renderer);
    auto hiddenChild = makeRenderable<Counting>(renderer);
    auto grandchild = makeRenderable<Counting>(renderer);
    auto shown = makeRenderable<Counting>(renderer);
    top->addChild(hiddenChild)->addChild(grandchild);
    top->addChild(shown);
    hiddenChild->setHidden(true);

    // A hidden subtree is initialised with the rest, so showing it later costs no GL work.
    ASSERT_TRUE(top->initTree());
    for (Counting* c : {top.get(), hiddenChild.get(), grandchild.get(), shown.get()}) {
        EXPECT_EQ(c->inits, 1);
        // initTree() takes the flag away after init(), which is what keeps a later pass from
        // initialising the same renderable again.
        EXPECT_FALSE(c->flags() & JV3DNeedsInit);
    }

    // Drawing skips it; a re-parented grandchild flagged again is initialised by the draw.
    top->drawTree(renderer->camera());
    EXPECT_EQ(top->draws, 1);
    EXPECT_EQ(shown->draws, 1);
    EXPECT_EQ(hiddenChild->draws, 0);
    EXPECT_EQ(grandchild->draws, 0);

    hiddenChild->addChild(grandchild);  // a move within the tree sets needs-init again
    // The parent is the same as before, yet adding the child again counts as a move.
    EXPECT_TRUE(grandchild->flags() & JV3DNeedsInit);
    // This second pass calls init() for the renderable that was flagged again: grandchild goes to
    // 2, while hiddenChild still stands at 1 at the end of the test.
    ASSERT_TRUE(top->initTree());
    EXPECT_EQ(grandchild->inits, 2);

    // No initTree() follows, so the draw relies on the work done while the subtree was hidden.
    hiddenChild->setHidden(false);
    top->drawTree(renderer->camera());
    EXPECT_EQ(hiddenChild->draws, 1);
    EXPECT_EQ(grandchild->draws, 1);
    EXPECT_EQ(hiddenChild->inits, 1);
}

TEST(RenderableTree, WorldTransformsAndAnOutOfRangeSlot) {
    auto renderer = std::make_shared<JV3DRenderer>();
    auto parent = makeRenderable<JV3DEmptyEntity>(renderer);
    auto child = makeRenderable<JV3DEmptyEntity>(renderer);
    parent->addChild(child);
    parent->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    child->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)));
    // Updating the child takes the parent's matrix into account without a separate call on the
    // parent: (1, 2, 3) plus (10, 0, 0) gives (11, 2, 3). glm stores matrices by column, so index
    // 3 is the translation.
    child->transform().updateWorldTransform();
    EXPECT_EQ(child->transform().worldMatrix()[3], glm::vec4(11, 2, 3, 1));

    jvguitest::EngineLogCapture log;
    // One slot, filled with a matrix that is not the identity. Slot 5 does not exist, and the
    // identity read back below therefore cannot have come from slot 0.
    auto matrices = std::make_shared<JV3DTransformNode::Matrices>(1, glm::mat4(2.0f));
    JV3DTransformNode outside(matrices, 5);
    EXPECT_EQ(outside.worldMatrix(), glm::mat4(1.0f));
    EXPECT_TRUE(log.has("2 JV3DTransformNode: World slot 5 out of range")) << log.all();
}

// Asks for `extra` more draw calls from each draw.
class MultiDrawQuad : public JV3DQuadEntity {
public:
    using JV3DQuadEntity::JV3DQuadEntity;
    // The return value true asks for another draw call after the present one. With extra = 3 the
    // counter gives 0, 1, 2 and 3 modulo 4, so the answers are true, true, true, false and four
    // calls are made; with extra = 0 the first answer is already false. The counter is not reset:
    // the modulo starts a new round at the next draw. The base method still runs each time for its
    // own preparation, and its answer is dropped.
    bool prepareDraw() override {
        JV3DQuadEntity::prepareDraw();
        return asked_++ % (extra + 1) != static_cast<unsigned>(extra);
    }
    // Must not be negative, since -1 would make the divisor in prepareDraw() zero.
    int extra = 0;

private:
    unsigned asked_ = 0;
};

class RenderableDraw : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes gtest skip the test body, so the tests can use OpenGL
    // without checking the context again.
    void SetUp() override { ASSERT_TRUE(gl_.isValid()); }
    // Declared before the renderer on purpose of order: members are destroyed in reverse, so the
    // context still exists while the renderer goes.
    jvguitest::GlTestContext gl_{64, 64};
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
};

TEST_F(RenderableDraw, TwoQuadsShareOneProgramAndShowTheirColours) {
    jvguitest::EngineLogCapture log;
    auto left = makeRenderable<JV3DQuadEntity>(renderer_);
    auto right = makeRenderable<JV3DQuadEntity>(renderer_);
    left->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, 0, 0)));
    right->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, 0)));
    // The quad's shader draws the background colour.
    static_cast<JV3DEntity*>(left.get())->setBackgroundColor(glm::vec4(1, 0, 0, 1));
    static_cast<JV3DEntity*>(right.get())->setBackgroundColor(glm::vec4(0, 1, 0, 1));
    ASSERT_TRUE(left->init()) << log.all();
    ASSERT_TRUE(right->init()) << log.all();
    // The first init() builds the program and the second finds it under the same pair of shader
    // files.
    EXPECT_TRUE(log.has("6 JV3DShaderProgram: Reusing program, f:shaders/basic.frag, v:shaders/basic.vert")) << log.all();
    EXPECT_EQ(left->program(), right->program());
    // The count is 1 and not 2 because a shader is counted per program that uses it, and both
    // quads share one program.
    EXPECT_EQ(renderer_->shaderCache.at("shaders/basic.vert")->useCount, 1);
    EXPECT_EQ(renderer_->shaderCache.at("shaders/basic.frag")->useCount, 1);

    QOpenGLFunctions* f = gl_.context()->functions();
    // Blue is the colour of neither quad, so pixels that were not drawn can be told apart.
    f->glClearColor(0, 0, 1, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    left->draw(renderer_->camera());
    right->draw(renderer_->camera());
    EXPECT_EQ(renderer_->drawCalls, 2);
    const QImage image = gl_.readBack(QStringLiteral("two-quad-entities"));
    // In an image 64 wide, columns 16 and 48 are the middles of the left and right halves, where
    // the quads were moved. The third probe, near the edge at row 4, lies outside both and must
    // still be blue.
    EXPECT_EQ(image.pixelColor(16, 32), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(48, 32), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(32, 4), QColor(0, 0, 255));
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glGetError"), std::string::npos) << line;

    // The program is shared, so the caches are checked after both quads have given it up. An entry
    // left behind would mean that a use was not returned.
    left->release();
    right->release();
    EXPECT_TRUE(renderer_->programCache.empty());
    EXPECT_TRUE(renderer_->shaderCache.empty());
}

TEST_F(RenderableDraw, EmptyEntitiesAndMissingShaders) {
    jvguitest::EngineLogCapture log;
    auto empty = makeRenderable<JV3DEmptyEntity>(renderer_);
    // An entity with nothing to draw still succeeds, otherwise a plain grouping node would make
    // the initialisation of its whole tree fail.
    EXPECT_TRUE(empty->init());
    empty->draw(renderer_->camera());
    EXPECT_EQ(renderer_->drawCalls, 0);

    auto broken = makeRenderable<JV3DQuadEntity>(renderer_);
    // The file name is read by init(), so it has to be replaced before that call.
    broken->vertexShaderFile = "shaders/broken.vert";
    EXPECT_FALSE(broken->init());
    EXPECT_TRUE(log.has("2 JV3DUtils: Failed to compile shader shaders/broken.vert")) << log.all();
    EXPECT_TRUE(log.has("2 JV3DEntity: Failed to create shader shaders/broken.vert shaders/basic.frag")) << log.all();
    // Drawing after a failed init() must do nothing: the count stays 0 and no call is made without
    // a program.
    broken->draw(renderer_->camera());
    EXPECT_EQ(renderer_->drawCalls, 0);
}

TEST_F(RenderableDraw, PrepareDrawAsksForMoreDrawCalls) {
    for (int extra : {0, 1, 3}) {
        // The renderer is shared by the three rounds and its counter keeps adding up, so it is
        // reset to give the calls of one draw: 1, 2 and 4.
        renderer_->drawCalls = 0;
        auto quad = makeRenderable<MultiDrawQuad>(renderer_);
        quad->extra = extra;
        ASSERT_TRUE(quad->init());
        quad->draw(renderer_->camera());
        EXPECT_EQ(renderer_->drawCalls, extra + 1);
    }
}

// Run by the test below under apitrace: one draw of a quad asking for $JV_TEST_EXTRA_DRAWS more.
TEST(RenderableChild, DISABLED_DrawForTrace) {
    // The DISABLED_ prefix keeps gtest from running this in a normal pass; it is started by name
    // in a child process.
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    auto renderer = std::make_shared<JV3DRenderer>();
    auto quad = makeRenderable<MultiDrawQuad>(renderer);
    // The variable must be set, because atoi() cannot take the null pointer that getenv() returns
    // for a missing one.
    quad->extra = std::atoi(std::getenv("JV_TEST_EXTRA_DRAWS"));
    ASSERT_TRUE(quad->init());
    quad->draw(renderer->camera());
    // Makes OpenGL finish the recorded commands before the process ends.
    gl.context()->functions()->glFinish();
}

// Checks the count from outside: the renderer's own drawCalls could be right while the calls to
// OpenGL are not. Four extra calls on top of the first make five in the trace.
TEST(RenderableTrace, ApitraceCountsNPlusOneDrawElements) {
    const std::string trace = plat::statePath("draw.trace");
    // The variable and the tracer are handed over as a prefix, so they apply to the child process
    // and leave this one untouched.
    const std::string command = jvtest::childTestCommand("RenderableChild.DISABLED_DrawForTrace",
                                                         "JV_TEST_EXTRA_DRAWS=4 apitrace trace -o '" + trace + "'") +
                                " > /dev/null 2>&1";
    ASSERT_EQ(jvtest::runCommand(command).exitCode, 0);
    // The bracket in the pattern keeps out longer names such as glDrawElementsInstanced. grep -c
    // prints the number of matching lines followed by a line break, which is why the expected text
    // ends in one.
    const auto count = jvtest::runCommand("apitrace dump '" + trace + "' | grep -c 'glDrawElements('");
    EXPECT_EQ(count.output, "5\n");
}

}  // namespace
