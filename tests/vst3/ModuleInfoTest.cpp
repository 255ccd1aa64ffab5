// The bundle's Contents/Resources/moduleinfo.json, which hosts read instead
// of loading the module: valid JSON and the same answers as the factory.
#include "JsonValue.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tesvaro::test {
namespace {

using namespace vst3;

// The reader the check below relies on refuses what strict readers refuse.
struct JsonRow {
    const char* name;
    const char* document;
    bool valid;
};

class JsonReaderTest : public ::testing::TestWithParam<JsonRow> {};

TEST_P(JsonReaderTest, AcceptsOnlyStrictJson) {
    std::string error;
    const auto value = parseJson(GetParam().document, error);
    EXPECT_EQ(value.has_value(), GetParam().valid) << error;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Documents, JsonReaderTest, ::testing::Values(
    JsonRow{"Nested",           R"({"a": [1, -2.5e3, true, false, null, {"b": "x\"y"}], "c": {}})", true},
    JsonRow{"TrailingComma",    R"({"a": [1, 2,]})", false},
    JsonRow{"TrailingMember",   R"({"a": 1,})", false},
    JsonRow{"Comment",          "{\"a\": 1 // note\n}", false},
    JsonRow{"MemberTwice",      R"({"a": 1, "a": 2})", false},
    JsonRow{"TextAfter",        R"({"a": 1} x)", false},
    JsonRow{"Unterminated",     R"({"a": "b)", false},
    JsonRow{"BareWord",         R"({"a": yes})", false},
    JsonRow{"Empty",            "", false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

std::string moduleInfoPath() {
    // <bundle>/Contents/<arch>/<module> -> <bundle>/Contents/Resources/
    std::string path = vst3ModulePath();
    path.erase(path.find_last_of("\\/"));
    path.erase(path.find_last_of("\\/") + 1);
    return path + "Resources/moduleinfo.json";
}

const std::string& member(const JsonValue& object, const char* key) {
    static const std::string missing = "<missing>";
    const JsonValue* value = object.find(key);
    EXPECT_TRUE(value && value->kind == JsonValue::Kind::String) << key;
    return value && value->kind == JsonValue::Kind::String ? value->text : missing;
}

double number(const JsonValue& object, const char* key) {
    const JsonValue* value = object.find(key);
    EXPECT_TRUE(value && value->kind == JsonValue::Kind::Number) << key;
    return value ? value->number : -1.0;
}

bool flag(const JsonValue& object, const char* key) {
    const JsonValue* value = object.find(key);
    EXPECT_TRUE(value && value->kind == JsonValue::Kind::Bool) << key;
    return value && value->boolean;
}

TEST(Vst3ModuleInfo, SaysWhatTheFactorySays) {
    std::ifstream file(moduleInfoPath(), std::ios::binary);
    ASSERT_TRUE(file) << "no " << moduleInfoPath();
    std::stringstream contents;
    contents << file.rdbuf();
    std::string error;
    const auto info = parseJson(contents.str(), error);
    ASSERT_TRUE(info) << error;

    Vst3Module module;
    ASSERT_NE(module.factory(), nullptr) << module.error();
    PFactoryInfo factoryInfo{};
    ASSERT_EQ(module.factory()->getFactoryInfo(&factoryInfo), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(module.factory()->queryInterface(IPluginFactory2::iid.bytes, &obj), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(obj);
    PClassInfo2 classInfo{};
    ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), kResultOk);
    factory2->release();

    EXPECT_EQ(member(*info, "Name"), classInfo.name);
    EXPECT_EQ(member(*info, "Version"), classInfo.version);
    const JsonValue* factory = info->find("Factory Info");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(member(*factory, "Vendor"), factoryInfo.vendor);
    EXPECT_EQ(member(*factory, "URL"), factoryInfo.url);
    EXPECT_EQ(member(*factory, "E-Mail"), factoryInfo.email);
    const JsonValue* flags = factory->find("Flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flag(*flags, "Unicode"), (factoryInfo.flags & PFactoryInfo::kUnicode) != 0);
    EXPECT_EQ(flag(*flags, "Classes Discardable"),
              (factoryInfo.flags & PFactoryInfo::kClassesDiscardable) != 0);
    EXPECT_EQ(flag(*flags, "Component Non Discardable"),
              (factoryInfo.flags & PFactoryInfo::kComponentNonDiscardable) != 0);

    const JsonValue* classes = info->find("Classes");
    ASSERT_TRUE(classes && classes->kind == JsonValue::Kind::Array);
    ASSERT_EQ(static_cast<std::int32_t>(classes->items.size()), module.factory()->countClasses());
    const JsonValue& entry = classes->items[0];
    // The id as four words in hex, laid out as the platform lays out ids.
    const std::string& cid = member(entry, "CID");
    ASSERT_EQ(cid.size(), 32u) << cid;
    std::uint32_t words[4] = {};
    for (int w = 0; w < 4; ++w) {
        const std::string digits = cid.substr(8 * w, 8);
        ASSERT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cid;
        words[w] = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    }
    const Uid fromFile = VST3_UID(words[0], words[1], words[2], words[3]);
    EXPECT_EQ(std::memcmp(fromFile.bytes, classInfo.cid, 16), 0) << cid;
    EXPECT_EQ(member(entry, "Category"), classInfo.category);
    EXPECT_EQ(member(entry, "Name"), classInfo.name);
    EXPECT_EQ(member(entry, "Vendor"), classInfo.vendor);
    EXPECT_EQ(member(entry, "Version"), classInfo.version);
    EXPECT_EQ(member(entry, "SDKVersion"), classInfo.sdkVersion);
    EXPECT_EQ(number(entry, "Class Flags"), classInfo.classFlags);
    EXPECT_EQ(number(entry, "Cardinality"), classInfo.cardinality);
    // The factory's "Fx|Delay" is a list in the file.
    const JsonValue* subCategories = entry.find("Sub Categories");
    ASSERT_TRUE(subCategories && subCategories->kind == JsonValue::Kind::Array);
    std::string joined;
    for (const JsonValue& sub : subCategories->items) {
        ASSERT_EQ(sub.kind, JsonValue::Kind::String);
        joined += (joined.empty() ? "" : "|") + sub.text;
    }
    EXPECT_EQ(joined, classInfo.subCategories);
}

} // namespace
} // namespace tesvaro::test
