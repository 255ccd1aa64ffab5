// The module as a host scanner sees it: its exports, the factory's three
// versions, the one class, and every interface an instance answers, with
// the reference counts balanced.
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>

namespace tesvaro::test {
namespace {

using namespace vst3;

class Vst3FactoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(module.factory(), nullptr) << module.error(); }

    template <typename Interface> Interface* queryFactory() {
        void* obj = nullptr;
        EXPECT_EQ(module.factory()->queryInterface(Interface::iid.bytes, &obj), kResultOk);
        return static_cast<Interface*>(obj);
    }

    Vst3Module module;
};

TEST_F(Vst3FactoryTest, ExportsOnlyTheEntryPoints) {
    if (std::string why = exportReaderMissing(); !why.empty())
        GTEST_SKIP() << why;
    std::string problem;
    std::set<std::string> names = exportedNames(module.module(), problem);
    EXPECT_TRUE(problem.empty()) << problem;
#if defined(_WIN32)
    const std::set<std::string> expected = {"ExitDll", "GetPluginFactory", "InitDll"};
#else
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
#endif
    EXPECT_EQ(names, expected);
}

TEST_F(Vst3FactoryTest, FactoryAndClassInfo) {
    PFactoryInfo factoryInfo{};
    ASSERT_EQ(module.factory()->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Ondria");
    EXPECT_EQ(factoryInfo.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    EXPECT_EQ(module.factory()->countClasses(), 1);

    PClassInfo info{};
    ASSERT_EQ(module.factory()->getClassInfo(0, &info), kResultOk);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Tesvaro");
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    EXPECT_NE(module.factory()->getClassInfo(1, &info), kResultOk);
    EXPECT_NE(module.factory()->getClassInfo(-1, &info), kResultOk);
    EXPECT_NE(module.factory()->getClassInfo(0, nullptr), kResultOk);

    IPluginFactory2* factory2 = queryFactory<IPluginFactory2>();
    ASSERT_NE(factory2, nullptr);
    PClassInfo2 info2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::memcmp(info2.cid, info.cid, 16), 0);
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.subCategories, "Fx");
    EXPECT_STREQ(info2.vendor, "Ondria");
    EXPECT_STREQ(info2.version, TESVARO_VERSION);
    EXPECT_EQ(std::strncmp(info2.sdkVersion, "VST 3", 5), 0) << info2.sdkVersion;
    factory2->release();

    IPluginFactory3* factory3 = queryFactory<IPluginFactory3>();
    ASSERT_NE(factory3, nullptr);
    PClassInfoW infoW{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::memcmp(infoW.cid, info.cid, 16), 0);
    EXPECT_EQ(narrow(infoW.name, 64), "Tesvaro");
    EXPECT_EQ(narrow(infoW.vendor, 64), "Ondria");
    EXPECT_EQ(narrow(infoW.version, 64), info2.version);
    EXPECT_STREQ(infoW.subCategories, "Fx");
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
    factory3->release();
}

TEST_F(Vst3FactoryTest, CreateInstanceRefusesWhatItCannotMake) {
    void* obj = reinterpret_cast<void*>(1);
    const Uid otherClass = VST3_UID(0x12345678, 0x9ABCDEF0, 0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(module.factory()->createInstance(otherClass.bytes, IComponent::iid.bytes, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.factory()->createInstance(module.classId(), IPluginFactory::iid.bytes, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(module.factory()->createInstance(module.classId(), IComponent::iid.bytes, nullptr),
              kResultOk);
    EXPECT_NE(module.factory()->createInstance(nullptr, IComponent::iid.bytes, &obj), kResultOk);
}

// Every interface the instance answers, from every other one: the same
// object each time, one reference added per answer.
struct InterfaceRow {
    const char* name;
    Uid iid;
};

// Rows print as their names in test output.
void PrintTo(const InterfaceRow& row, std::ostream* out) {
    *out << row.name;
}

const InterfaceRow kInterfaces[] = {
    {"FUnknown", FUnknown::iid},
    {"IPluginBase", IPluginBase::iid},
    {"IComponent", IComponent::iid},
    {"IAudioProcessor", IAudioProcessor::iid},
    {"IEditController", IEditController::iid},
    {"IUnitInfo", IUnitInfo::iid},
    {"IProcessContextRequirements", IProcessContextRequirements::iid},
};

class Vst3InterfaceTest : public ::testing::TestWithParam<InterfaceRow> {};

TEST_P(Vst3InterfaceTest, AnswersWithBalancedReferences) {
    Vst3Module module;
    ASSERT_NE(module.factory(), nullptr) << module.error();
    void* obj = nullptr;
    ASSERT_EQ(module.factory()->createInstance(module.classId(), GetParam().iid.bytes, &obj),
              kResultOk);
    auto* first = static_cast<FUnknown*>(obj);
    ASSERT_NE(first, nullptr);
    // The host's reference is the only one.
    EXPECT_EQ(first->addRef(), 2u);
    EXPECT_EQ(first->release(), 1u);

    void* component = nullptr;
    ASSERT_EQ(first->queryInterface(IComponent::iid.bytes, &component), kResultOk);
    std::uint32_t held = 2;
    for (const InterfaceRow& row : kInterfaces) {
        SCOPED_TRACE(row.name);
        void* answer = nullptr;
        ASSERT_EQ(first->queryInterface(row.iid.bytes, &answer), kResultOk);
        ASSERT_NE(answer, nullptr);
        ++held;
        auto* asked = static_cast<FUnknown*>(answer);
        EXPECT_EQ(asked->addRef(), held + 1);
        EXPECT_EQ(asked->release(), held);
        // From the answer back to the component: the same object.
        void* again = nullptr;
        ASSERT_EQ(asked->queryInterface(IComponent::iid.bytes, &again), kResultOk);
        EXPECT_EQ(again, component);
        EXPECT_EQ(static_cast<FUnknown*>(again)->release(), held);
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->queryInterface(IPluginFactory::iid.bytes, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(first->queryInterface(nullptr, &none), kNoInterface);
    EXPECT_EQ(first->queryInterface(IComponent::iid.bytes, nullptr), kInvalidArgument);

    // Back to the host's one reference; the last release ends the instance.
    for (const InterfaceRow& row : kInterfaces) {
        void* answer = nullptr;
        ASSERT_EQ(first->queryInterface(row.iid.bytes, &answer), kResultOk);
        static_cast<FUnknown*>(answer)->release();
        static_cast<FUnknown*>(answer)->release();
    }
    EXPECT_EQ(static_cast<FUnknown*>(component)->release(), 1u);
    EXPECT_EQ(first->release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Vst3InterfaceTest, ::testing::ValuesIn(kInterfaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vst3FactoryTest, FactoryAnswersItsVersions) {
    for (const Uid& iid :
         {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(module.factory()->queryInterface(iid.bytes, &obj), kResultOk);
        EXPECT_EQ(obj, module.factory());
        static_cast<FUnknown*>(obj)->release();
    }
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.factory()->queryInterface(IComponent::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// A view may be asked for before the plug view exists in this build: the
// controller answers a view or null, never something else.
TEST(Vst3Controller, CreateViewAnswersOnlyTheEditor) {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    EXPECT_EQ(instance.controller->createView("other"), nullptr);
    EXPECT_EQ(instance.controller->createView(nullptr), nullptr);
}

TEST(Vst3Controller, InitializeAndTerminateTwiceAreHarmless) {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    EXPECT_EQ(instance.controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(instance.component->terminate(), kResultOk);
    EXPECT_EQ(instance.controller->terminate(), kResultOk);
    // The handler was let go at terminate.
    EXPECT_EQ(instance.handler.references, 1u);
    char cid[16];
    EXPECT_EQ(instance.component->getControllerClassId(cid), kResultFalse);
}

} // namespace
} // namespace tesvaro::test
