// A program change, from wherever it comes, reaches the host as
// restartComponent(kParamValuesChanged) from the host's UI thread (its run
// loop on Linux, its message loop on Windows), never from inside the call
// that made it, with the controller holding the program's values, and with
// no edit that would mark the program as modified. No editor is open.
#include "Vst3Host.h"

#include "plugin/Programs.h"
#include "vst3/Vst3GuiInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tesvaro::test {
namespace {

using namespace vst3;

// The host's UI loop: on Linux a run loop the handler offers, whose timers
// run when the test says; on Windows the thread's message loop.
#if !defined(_WIN32)
class ManualRunLoop final : public linux_ui::IRunLoop, public HostObject {
  public:
    TResult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (!sameUid(iid, FUnknown::iid) && !sameUid(iid, linux_ui::IRunLoop::iid))
            return kNoInterface;
        *obj = static_cast<linux_ui::IRunLoop*>(this);
        addRef();
        return kResultOk;
    }
    std::uint32_t VST3_API addRef() override { return countUp(); }
    std::uint32_t VST3_API release() override { return countDown(); }
    TResult VST3_API registerEventHandler(linux_ui::IEventHandler*,
                                          linux_ui::FileDescriptor) override {
        return kResultFalse;
    }
    TResult VST3_API unregisterEventHandler(linux_ui::IEventHandler*) override {
        return kResultFalse;
    }
    TResult VST3_API registerTimer(linux_ui::ITimerHandler* handler,
                                   linux_ui::TimerInterval) override {
        timers.push_back(handler);
        return kResultOk;
    }
    TResult VST3_API unregisterTimer(linux_ui::ITimerHandler* handler) override {
        timers.erase(std::remove(timers.begin(), timers.end(), handler), timers.end());
        return kResultOk;
    }

    void run() {
        for (linux_ui::ITimerHandler* timer : std::vector(timers))
            timer->onTimer();
    }

    std::vector<linux_ui::ITimerHandler*> timers;
};
#endif

// The recording handler of a host whose plug frame is its handler, as on
// Linux hosts that hand out their run loop there.
class LoopHandler final : public IComponentHandler, public HostObject {
  public:
    TResult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameUid(iid, FUnknown::iid) || sameUid(iid, IComponentHandler::iid)) {
            *obj = static_cast<IComponentHandler*>(this);
            addRef();
            return kResultOk;
        }
#if !defined(_WIN32)
        if (sameUid(iid, linux_ui::IRunLoop::iid))
            return loop.queryInterface(iid, obj);
#endif
        return kNoInterface;
    }
    std::uint32_t VST3_API addRef() override {
        return countUp();
    }
    std::uint32_t VST3_API release() override {
        return countDown();
    }
    TResult VST3_API beginEdit(ParamId id) override {
        return record('b', id);
    }
    TResult VST3_API performEdit(ParamId id, ParamValue) override {
        return record('p', id);
    }
    TResult VST3_API endEdit(ParamId id) override {
        return record('e', id);
    }
    TResult VST3_API restartComponent(std::int32_t flags) override {
        restarts.push_back(flags);
        return kResultOk;
    }

    // The host's UI thread, idle for a while.
    void runUiLoop() {
#if !defined(_WIN32)
        loop.run();
#else
        for (int i = 0; i < 30; ++i) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(10);
        }
#endif
    }

    std::vector<std::int32_t> restarts;
    std::string edits;
#if !defined(_WIN32)
    ManualRunLoop loop;
#endif

  private:
    TResult record(char kind, ParamId id) {
        edits += kind + std::to_string(id) + " ";
        return kResultOk;
    }
};

enum class Source { ProcessQueue, ProgramParameter, ComponentState, ControllerComponentState };

struct SourceCase {
    const char* name;
    Source source;
};

class Vst3HostNotificationTest : public ::testing::TestWithParam<SourceCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(instance.valid()) << module.error();
        instance.start();
        ASSERT_EQ(instance.controller->setComponentHandler(&handler), kResultOk);
    }
    void TearDown() override {
        if (instance.controller)
            instance.controller->setComponentHandler(nullptr);
    }

    // The component state of an instance at that program.
    std::vector<std::uint8_t> stateAtProgram(int program) {
        Vst3Instance source(module);
        source.controller->setParamNormalized(kProgramParam, program / double(kNumPrograms - 1));
        return source.state();
    }

    void changeProgram(Source source, int program) {
        switch (source) {
        case Source::ProcessQueue: {
            std::vector<float> left(64, 0.0f), right(64, 0.0f);
            float* channels[2] = {left.data(), right.data()};
            HostParameterChanges changes;
            changes.add(kProgramParam, 10, program / double(kNumPrograms - 1));
            ASSERT_EQ(instance.processBlock(channels, channels, 64, &changes), kResultOk);
            break;
        }
        case Source::ProgramParameter:
            ASSERT_EQ(instance.controller->setParamNormalized(kProgramParam,
                                                              program / double(kNumPrograms - 1)),
                      kResultOk);
            break;
        case Source::ComponentState:
            ASSERT_EQ(instance.setState(stateAtProgram(program)), kResultOk);
            break;
        case Source::ControllerComponentState: {
            MemoryStream stream(stateAtProgram(program));
            ASSERT_EQ(instance.controller->setComponentState(&stream), kResultOk);
            break;
        }
        }
    }

    // One process call that takes the processor's report, if any.
    void processWithReport(HostParameterChanges* reported = nullptr) {
        HostParameterChanges ignored;
        std::vector<float> left(64, 0.0f), right(64, 0.0f);
        float* channels[2] = {left.data(), right.data()};
        ASSERT_EQ(
            instance.processBlock(channels, channels, 64, nullptr, reported ? reported : &ignored),
            kResultOk);
    }

    // Declared before the instance, which unregisters from its loop.
    LoopHandler handler;
    Vst3Module module;
    Vst3Instance instance{module};
};

// The processor's report comes first, so that a host comparing its copies
// on the restart finds nothing left to take for an edit.
TEST_P(Vst3HostNotificationTest, TheHostHearsOnceFromItsUiLoopAfterTheReport) {
    constexpr int kProgram = 7;
    handler.runUiLoop();
    handler.restarts.clear();
    changeProgram(GetParam().source, kProgram);
    EXPECT_TRUE(handler.restarts.empty()) << "not from inside the call";
    handler.runUiLoop();
    EXPECT_TRUE(handler.restarts.empty()) << "not before the processor reported";

    processWithReport();
    handler.runUiLoop();
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], kParamValuesChanged);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(instance.controller->getParamNormalized(paramIdOf(i)),
                  static_cast<double>(factoryProgramValues(kProgram)[i]))
            << "parameter " << i;
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kProgramParam),
                     kProgram / double(kNumPrograms - 1));
    EXPECT_EQ(handler.edits, "") << "a loaded program is not an edit";

    handler.runUiLoop();
    EXPECT_EQ(handler.restarts.size(), 1u) << "once";
}

// A host that passes no report container still hears, a little later.
TEST_P(Vst3HostNotificationTest, AHostTakingNoReportsHearsAnyway) {
    handler.runUiLoop();
    handler.restarts.clear();
    changeProgram(GetParam().source, 4);
    for (int run = 0; run < 10 && handler.restarts.empty(); ++run)
        handler.runUiLoop();
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], kParamValuesChanged);
    handler.runUiLoop();
    EXPECT_EQ(handler.restarts.size(), 1u) << "once";
}

// Hosts that never offer a UI loop without an editor (Ardour) follow the
// processor's reports: the next process call reports every value, once.
TEST_P(Vst3HostNotificationTest, TheNextProcessCallReportsEveryValueOnce) {
    constexpr int kProgram = 9;
    changeProgram(GetParam().source, kProgram);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "first call" : "second call");
        HostParameterChanges reported;
        processWithReport(&reported);
        if (call == 1) {
            EXPECT_TRUE(reported.queues.empty()) << "once";
            break;
        }
        ASSERT_EQ(reported.queues.size(), std::size_t(kNumParams));
        for (int i = 0; i < kNumParams; ++i) {
            const auto& queue = *reported.queues[i];
            EXPECT_EQ(queue.id, paramIdOf(i));
            ASSERT_EQ(queue.points.size(), 1u) << "parameter " << i;
            EXPECT_EQ(queue.points[0].second,
                      static_cast<double>(factoryProgramValues(kProgram)[i]))
                << "parameter " << i;
        }
    }
    EXPECT_EQ(handler.edits, "") << "a report is not an edit";
}

INSTANTIATE_TEST_SUITE_P(Sources, Vst3HostNotificationTest,
                         ::testing::Values(SourceCase{"ProcessQueue", Source::ProcessQueue},
                                           SourceCase{"ProgramParameter", Source::ProgramParameter},
                                           SourceCase{"ComponentState", Source::ComponentState},
                                           SourceCase{"ControllerComponentState",
                                                      Source::ControllerComponentState}),
                         [](const auto& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// The timer goes with the handler and with terminate: a loop left holding it
// would call into a plug-in that is gone.
TEST_F(Vst3HostNotificationTest, TheTimerLeavesTheLoopWithTheHandlerAndAtTerminate) {
    EXPECT_EQ(handler.loop.timers.size(), 1u);
    instance.controller->setComponentHandler(nullptr);
    EXPECT_TRUE(handler.loop.timers.empty());
    instance.controller->setComponentHandler(&handler);
    EXPECT_EQ(handler.loop.timers.size(), 1u);
    instance.controller->terminate();
    EXPECT_TRUE(handler.loop.timers.empty());
    EXPECT_EQ(handler.loop.references, 1u) << "the loop is given back";
}
#endif

} // namespace
} // namespace tesvaro::test
