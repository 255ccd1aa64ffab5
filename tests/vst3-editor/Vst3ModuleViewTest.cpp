// The plug view as a host gets it: the built Tesvaro.vst3 module loaded with
// dlopen, the edit controller's createView("editor"), our plug frame and run
// loop (TestPlugFrame.h), and a component handler that records the edits.
// Run under Xvfb; real pointer input from xdotool.
#include "plugin/Programs.h"
#include "tests/vst3-editor/TestPlugFrame.h"
#include "tests/vst3-editor/ViewTestSupport.h"
#include "vst3/Vst3GuiInterfaces.h"
#include "vst3/Vst3Interfaces.h"
#include "vst3/Vst3Parameters.h"

#include <dlfcn.h>

#include <cmath>

namespace {

using namespace tesvaro;
using namespace tesvaro::test;

using GetFactory = vst3::IPluginFactory*(VST3_API*)();
using ModuleEntry = bool (*)(void*);
using ModuleExit = bool (*)();

struct HostEdit {
    Edit::Kind kind;
    vst3::ParamId id;
    double value;
};

class RecordingHandler final : public vst3::IComponentHandler {
  public:
    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (!obj)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (loopSource && vst3::sameUid(iid, vst3::linux_ui::IRunLoop::iid))
            return loopSource->queryInterface(iid, obj);
        if (!vst3::sameUid(iid, vst3::FUnknown::iid) &&
            !vst3::sameUid(iid, vst3::IComponentHandler::iid))
            return vst3::kNoInterface;
        *obj = static_cast<vst3::IComponentHandler*>(this);
        addRef();
        return vst3::kResultOk;
    }
    std::uint32_t VST3_API addRef() override { return ++refs; }
    std::uint32_t VST3_API release() override { return --refs; }
    vst3::TResult VST3_API beginEdit(vst3::ParamId id) override {
        edits.push_back({Edit::Begin, id, 0.0});
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API performEdit(vst3::ParamId id, double value) override {
        edits.push_back({Edit::Perform, id, value});
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API endEdit(vst3::ParamId id) override {
        edits.push_back({Edit::End, id, 0.0});
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API restartComponent(std::int32_t flags) override {
        restarts.push_back(flags);
        return vst3::kResultOk;
    }

    int refs = 0;
    // Where the handler finds the run loop it offers; none while null.
    vst3::FUnknown* loopSource = nullptr;
    std::vector<HostEdit> edits;
    std::vector<std::int32_t> restarts;
};

std::string describe(const std::vector<HostEdit>& edits) {
    std::string text;
    for (const HostEdit& e : edits) {
        text += e.kind == Edit::Begin ? "begin(" : e.kind == Edit::End ? "end(" : "perform(";
        text += std::to_string(e.id);
        if (e.kind == Edit::Perform)
            text += ", " + std::to_string(e.value);
        text += ") ";
    }
    return text;
}

template <class Interface> Interface* query(vst3::FUnknown* from) {
    void* obj = nullptr;
    if (!from || from->queryInterface(Interface::iid.bytes, &obj) != vst3::kResultOk)
        return nullptr;
    return static_cast<Interface*>(obj);
}

class Vst3ModuleViewTest : public HostWindowTest {
  protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        library = dlopen(TESVARO_VST3_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<ModuleEntry>(dlsym(library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(library, "GetPluginFactory"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(getFactory, nullptr);
        ASSERT_TRUE(entry(library));
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
        vst3::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), vst3::kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, vst3::IComponent::iid.bytes, &obj),
                  vst3::kResultOk);
        component = static_cast<vst3::IComponent*>(obj);
        ASSERT_EQ(component->initialize(nullptr), vst3::kResultOk);
        controller = query<vst3::IEditController>(component);
        ASSERT_NE(controller, nullptr);
        ASSERT_EQ(controller->initialize(nullptr), vst3::kResultOk);
        ASSERT_EQ(controller->setComponentHandler(&handler), vst3::kResultOk);
    }

    void TearDown() override {
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
            controller->release();
        }
        if (component) {
            component->terminate();
            EXPECT_EQ(component->release(), 0u) << "the views gave back the controller";
        }
        if (factory)
            factory->release();
        EXPECT_EQ(handler.refs, 0);
        EXPECT_EQ(frame.refs, 0);
        EXPECT_TRUE(frame.timers.empty());
        EXPECT_TRUE(frame.handlers.empty());
        if (library) {
            if (auto exit = reinterpret_cast<ModuleExit>(dlsym(library, "ModuleExit"))) {
                EXPECT_TRUE(exit());
            }
            dlclose(library);
        }
        HostWindowTest::TearDown();
    }

    vst3::IPlugView* openView() {
        vst3::IPlugView* view = controller->createView("editor");
        if (!view)
            return nullptr;
        view->setFrame(&frame);
        if (view->attached(parentHandle(), vst3::kPlatformTypeX11EmbedWindowId) !=
            vst3::kResultOk) {
            view->release();
            return nullptr;
        }
        return view;
    }

    void closeView(vst3::IPlugView* view) {
        EXPECT_EQ(view->removed(), vst3::kResultOk);
        view->setFrame(nullptr);
        EXPECT_EQ(view->release(), 0u);
    }

    // A program's name from the controller's program list.
    std::string programName(int index) {
        auto* units = query<vst3::IUnitInfo>(controller);
        vst3::ProgramListInfo list{};
        vst3::String128 name{};
        char text[256] = {};
        if (units && units->getProgramListInfo(0, &list) == vst3::kResultOk &&
            units->getProgramName(list.id, index, name) == vst3::kResultOk)
            vst3::fromString16(name, 128, text, sizeof text);
        if (units)
            units->release();
        return text;
    }

    std::array<float, kNumParams> controllerValues() {
        std::array<float, kNumParams> values{};
        for (int i = 0; i < kNumParams; ++i)
            values[i] = float(controller->getParamNormalized(vst3params::paramIdOf(i)));
        return values;
    }

    void* library = nullptr;
    vst3::IPluginFactory* factory = nullptr;
    vst3::IComponent* component = nullptr;
    vst3::IEditController* controller = nullptr;
    RecordingHandler handler;
    TestPlugFrame frame;
};

TEST_F(Vst3ModuleViewTest, CreatesTheEditorViewOnlyByItsNameAndHoldsTheController) {
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    EXPECT_EQ(controller->createView("Editor"), nullptr);
    EXPECT_EQ(controller->createView(""), nullptr);
    const std::uint32_t before = controller->addRef() - 1;
    controller->release();
    vst3::IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(controller->addRef() - 1, before + 1) << "the view holds the controller";
    controller->release();
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, kWidth);
    EXPECT_EQ(size.bottom - size.top, kHeight);
    EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowId),
              vst3::kResultTrue);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(controller->addRef() - 1, before) << "and gives it back";
    controller->release();
}

TEST_F(Vst3ModuleViewTest, PointerInputReachesTheHostAsOrderedEditsAndTheWindowShowsTheState) {
    // A host move before the view opens and one while it is open.
    ASSERT_EQ(controller->setParamNormalized(kOutputTrim, 0.75), vst3::kResultOk);
    vst3::IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    frame.run(500);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(controller->setParamNormalized(kAnalog, 1.0), vst3::kResultOk);
    const std::string w = " --window " + std::to_string(window) + " ";

    const double knob = controller->getParamNormalized(kDryWet);
    dragVertically(frame, w, 117, {150, 110});
    const auto& e = handler.edits;
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[0].kind, Edit::Begin);
    EXPECT_EQ(e[1].kind, Edit::Perform);
    EXPECT_EQ(e[2].kind, Edit::End);
    for (const HostEdit& edit : e)
        EXPECT_EQ(edit.id, vst3::ParamId(kDryWet)) << describe(e);
    EXPECT_NEAR(e[1].value, std::fmin(1.0, knob + 40.0 / 200.0), 1e-5);
    EXPECT_NEAR(controller->getParamNormalized(kDryWet), e[1].value, 1e-6)
        << "the controller keeps the edited value";

    // The switch the host turned on goes off with a click.
    handler.edits.clear();
    xdotool("mousemove" + w + "339 78 click 1");
    frame.run(150);
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[1].id, vst3::ParamId(kAnalog));
    EXPECT_EQ(e[1].value, 0.0) << "the editor showed the host's move";

    // The pointer off the controls, so the readout shows the program name.
    xdotool("mousemove" + w + "450 380");
    frame.run(300);
    const auto rendering = offscreenRendering(controllerValues(), 1, programName(0).c_str());
    ASSERT_EQ(rendering.size(), std::size_t(kWidth) * kHeight);
    const auto shown = captureWindow(display, window, kWidth, kHeight);
    EXPECT_EQ(differences(shown, rendering), 0)
        << "the window shows the offscreen rendering of the controller's values";
    closeView(view);
    EXPECT_TRUE(children().empty());
}

// A program the host changes is announced once, from the editor's idle on
// the host's run loop rather than from inside the host's own call, and the
// panel that shows it sends no edit (which would mark the program modified).
TEST_F(Vst3ModuleViewTest, AProgramChangeIsAnnouncedFromTheEditorsIdle) {
    vst3::IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    frame.run(100);
    handler.restarts.clear();
    const vst3::ParamId programParam = vst3params::kProgramParamId;
    ASSERT_EQ(controller->setParamNormalized(programParam, 7.0 / (kNumPrograms - 1)),
              vst3::kResultOk);
    EXPECT_TRUE(handler.restarts.empty()) << "not from inside the host's call";
    frame.run(150);
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_TRUE(handler.restarts[0] & vst3::kParamValuesChanged);
    frame.run(150);
    EXPECT_EQ(handler.restarts.size(), 1u) << "once";
    EXPECT_TRUE(handler.edits.empty())
        << "the panel showing the program is no edit: " << describe(handler.edits);
    closeView(view);
}

// A program chosen in the panel's browser: the host hears the program
// parameter as one edit gesture and re-reads every value, and the
// controller holds the program's values. The list opens on a click on the
// name; the next arrow steps on from there.
TEST_F(Vst3ModuleViewTest, AProgramChosenInTheBrowserReachesTheHostAndTheController) {
    vst3::IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    frame.run(300);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    const std::string w = " --window " + std::to_string(window) + " ";
    handler.restarts.clear();
    const vst3::ParamId programParam = vst3params::kProgramParamId;

    struct Step {
        const char* click; // in the window, at 1x
        int program;
    };
    // The name, then the fifth row of the list under it; then the next arrow.
    const Step steps[] = {{"382 17", -1}, {"382 85", 4}, {"462 17", 5}};
    for (const Step& step : steps) {
        handler.edits.clear();
        xdotool("mousemove" + w + step.click + " click 1");
        frame.run(300);
        if (step.program < 0) {
            EXPECT_TRUE(handler.edits.empty()) << "opening the list: " << describe(handler.edits);
            continue;
        }
        const double value = double(step.program) / (kNumPrograms - 1);
        const auto& e = handler.edits;
        ASSERT_EQ(e.size(), 3u) << describe(e);
        EXPECT_EQ(e[0].kind, Edit::Begin);
        EXPECT_EQ(e[1].kind, Edit::Perform);
        EXPECT_EQ(e[2].kind, Edit::End);
        for (const HostEdit& edit : e)
            EXPECT_EQ(edit.id, programParam) << describe(e);
        EXPECT_NEAR(e[1].value, value, 1e-9);
        EXPECT_NEAR(controller->getParamNormalized(programParam), value, 1e-9);
        const auto values = controllerValues();
        for (int p = 0; p < kNumParams; ++p)
            EXPECT_EQ(values[p], factoryProgramValues(step.program)[p]) << step.program << " " << p;
        ASSERT_FALSE(handler.restarts.empty()) << step.program;
        EXPECT_TRUE(handler.restarts.back() & vst3::kParamValuesChanged);
    }
    EXPECT_EQ(handler.restarts.size(), 2u) << "once per change";

    xdotool("mousemove" + w + "450 380");
    frame.run(300);
    const auto rendering = offscreenRendering(controllerValues(), 1, programName(5).c_str());
    EXPECT_EQ(differences(captureWindow(display, window, kWidth, kHeight), rendering), 0)
        << "the window shows program 5 and no list";
    closeView(view);
}

// A host that offers its run loop only once it builds an editor (Ardour
// does): after the editor is closed again, a program change still reaches
// the host from that loop.
TEST_F(Vst3ModuleViewTest, ARunLoopOfferedWithTheEditorCarriesTheNoticeAfterItCloses) {
    handler.loopSource = static_cast<vst3::IPlugFrame*>(&frame);
    vst3::IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    frame.run(100);
    closeView(view);
    handler.restarts.clear();
    const vst3::ParamId programParam = vst3params::kProgramParamId;
    ASSERT_EQ(controller->setParamNormalized(programParam, 9 / 20.0), vst3::kResultOk);
    EXPECT_TRUE(handler.restarts.empty()) << "not from inside the host's call";
    frame.run(300);
    ASSERT_EQ(handler.restarts.size(), 1u) << "no editor is open";
    EXPECT_TRUE(handler.restarts[0] & vst3::kParamValuesChanged);
    EXPECT_TRUE(handler.edits.empty()) << describe(handler.edits);
}

// A host that lets the controller go before the view: the view keeps it
// alive, and everything goes with the view's last reference.
TEST_F(Vst3ModuleViewTest, TheViewOutlivesTheHostsControllerReferences) {
    vst3::IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    frame.run(100);
    controller->setComponentHandler(nullptr);
    controller->terminate();
    controller->release();
    controller = nullptr;
    component->terminate();
    EXPECT_EQ(component->release(), 1u) << "only the view holds it now";
    component = nullptr;
    frame.run(100);
    EXPECT_EQ(view->release(), 0u) << "released while attached";
    EXPECT_TRUE(children().empty());
}

TEST_F(Vst3ModuleViewTest, FiftyViewsCreatedOpenedAndReleasedLeaveNothingBehind) {
    expectFiftyCyclesLeaveNothing([&](int i) {
        vst3::IPlugView* view = openView();
        ASSERT_NE(view, nullptr) << i;
        ASSERT_NE(editorWindow(), 0u) << i;
        frame.run(70);
        closeView(view);
        ASSERT_TRUE(children().empty()) << i;
    });
}

} // namespace
