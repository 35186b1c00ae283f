#include "app/registry_value.h"
#include "app/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace snapmoth {
namespace {

// A store that keeps texts in memory and records every call in order.
class FakeStore final : public SettingsStore {
public:
    std::map<std::wstring, std::wstring, std::less<>> values;
    std::vector<std::wstring> calls;

    std::wstring read(std::wstring_view name) override {
        calls.push_back(L"read " + std::wstring(name));
        const auto it = values.find(name);
        return it == values.end() ? std::wstring{} : it->second;
    }
    void write(std::wstring_view name, std::wstring_view text) override {
        calls.push_back(L"write " + std::wstring(name) + L"=" + std::wstring(text));
        values[std::wstring(name)] = text;
    }
    void writeDefault(std::wstring_view name, std::wstring_view text) override {
        calls.push_back(L"default " + std::wstring(name) + L"=" + std::wstring(text));
        values[std::wstring(name)] = text;
    }
};

TEST(LoadSettings, FirstStartReadsInOrderAndWritesEveryDefaultRightAfterItsRead) {
    FakeStore store;
    const Settings s = LoadSettings(store);

    const std::vector<std::wstring> expected = {
        L"read HotKey",   L"default HotKey=36",           L"read VideoKey",  L"default VideoKey=35",
        L"read Window",   L"default Window=1",            L"read Lng",       L"default Lng=2",
        L"read Main",     L"default Main=1",              L"read PrgImg",    L"default PrgImg=Mspaint.exe",
        L"read PrgVideo", L"default PrgVideo=wmplayer.exe", L"read FormatImg", L"default FormatImg=0",
    };
    EXPECT_EQ(store.calls, expected);
    EXPECT_EQ(s.ImageKeyCode, 36);
    EXPECT_EQ(s.VideoKeyCode, 35);
    EXPECT_TRUE(s.ActiveWindowMode);
    EXPECT_EQ(s.LanguageNumber, 2);
    EXPECT_TRUE(s.ShowAtStart);
    EXPECT_EQ(s.ImageProgram, L"Mspaint.exe");
    EXPECT_EQ(s.VideoProgram, L"wmplayer.exe");
    EXPECT_EQ(s.ImageFormat, 0);
}

TEST(LoadSettings, UsableValuesAreTakenAndNotRewritten) {
    FakeStore store;
    store.values = {{L"HotKey", L"65"},         {L"VideoKey", L" 3.5 "},    {L"Window", L"0"},
                    {L"Lng", L"1"},             {L"Main", L"0"},            {L"PrgImg", L"C:\\a b\\x.exe"},
                    {L"PrgVideo", L"vlc.exe"},  {L"FormatImg", L"6"}};
    const Settings s = LoadSettings(store);
    for (const std::wstring& call : store.calls) EXPECT_TRUE(call.starts_with(L"read ")) << call;
    EXPECT_EQ(s.ImageKeyCode, 65);
    EXPECT_EQ(s.VideoKeyCode, 4);
    EXPECT_FALSE(s.ActiveWindowMode);
    EXPECT_EQ(s.LanguageNumber, 1);
    EXPECT_FALSE(s.ShowAtStart);
    EXPECT_EQ(s.ImageProgram, L"C:\\a b\\x.exe");
    EXPECT_EQ(s.VideoProgram, L"vlc.exe");
    EXPECT_EQ(s.ImageFormat, 6);
}

struct UsableCase {
    const wchar_t* name;
    const wchar_t* text;
    bool usable;
};

constexpr UsableCase kUsableCases[] = {
    {L"HotKey", L"2.5", true},       {L"HotKey", L"abc", false},     {L"HotKey", L"70000", false},
    {L"HotKey", L"-1", true},        {L"VideoKey", L"", false},      {L"Window", L"5", true},
    {L"Window", L"70000", true},     {L"Window", L"x", false},       {L"Main", L"-0", true},
    {L"Lng", L"1", true},            {L"Lng", L"2.4", true},         {L"Lng", L"3", false},
    {L"Lng", L"0", false},           {L"Lng", L"70000", false},      {L"FormatImg", L"0", true},
    {L"FormatImg", L"6", true},      {L"FormatImg", L"7", false},    {L"FormatImg", L"-1", false},
    {L"PrgImg", L"", false},         {L"PrgImg", L" ", true},        {L"PrgVideo", L"notthere.exe", true},
};

// A store holding every default but the case's value, so that only that value can be rewritten.
FakeStore storeWithOnly(const UsableCase& c) {
    FakeStore store;
    for (const SettingRule& rule : kSettingRules) store.values[std::wstring(rule.name)] = rule.defaultText;
    store.values[c.name] = c.text;
    return store;
}

TEST(LoadSettings, DecidesWhichTextsAreUsable) {
    for (const UsableCase& c : kUsableCases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.name) << " = \"" << std::wstring(c.text) << "\"");
        FakeStore store = storeWithOnly(c);
        LoadSettings(store);
        const auto defaults = std::count_if(store.calls.begin(), store.calls.end(), [&](const std::wstring& call) {
            return call.starts_with(L"default " + std::wstring(c.name) + L"=");
        });
        EXPECT_EQ(defaults, c.usable ? 0 : 1);
        EXPECT_EQ(store.calls.size(), c.usable ? 8u : 9u);
    }
}

TEST(LoadSettings, BooleansFollowTheNumberNotItsRounding) {
    FakeStore store;
    store.values = {{L"Window", L"5"}, {L"Main", L"0.4"}};
    EXPECT_TRUE(LoadSettings(store).ActiveWindowMode);
    store.values = {{L"Window", L"0.000"}};
    EXPECT_FALSE(LoadSettings(store).ActiveWindowMode);
}

// The same table rules a change: what start-up would replace by its default is refused, and then
// neither memory nor the store changes.
TEST(StoredSettings, AChangeTheTableRefusesReachesNeitherMemoryNorTheStore) {
    struct Change {
        Setting setting;
        std::wstring_view text;
        bool usable;
    };
    constexpr Change kChanges[] = {
        {Setting::Lng, L"7", false},          {Setting::Lng, L"1", true},        {Setting::FormatImg, L"9", false},
        {Setting::FormatImg, L"3", true},     {Setting::PrgVideo, L"", false},   {Setting::PrgVideo, L"vlc.exe", true},
        {Setting::HotKey, L"seven", false},   {Setting::HotKey, L"65", true},
    };
    for (const Change& c : kChanges) {
        SCOPED_TRACE(testing::Message() << std::wstring(RuleOf(c.setting).name) << " = \"" << std::wstring(c.text) << "\"");
        FakeStore store;
        Settings values = LoadSettings(store);
        const Settings before = values;
        store.calls.clear();
        StoredSettings settings(values, store);
        EXPECT_EQ(settings.set(c.setting, c.text), c.usable);
        EXPECT_EQ(store.calls.size(), c.usable ? 1u : 0u);
        if (!c.usable) {
            EXPECT_EQ(values.LanguageNumber, before.LanguageNumber);
            EXPECT_EQ(values.ImageFormat, before.ImageFormat);
            EXPECT_EQ(values.VideoProgram, before.VideoProgram);
            EXPECT_EQ(values.ImageKeyCode, before.ImageKeyCode);
        }
    }
}

std::vector<std::uint8_t> utf16(const std::wstring& text, bool withNul) {
    std::vector<std::uint8_t> bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    if (withNul) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

TEST(RegistryValue, ReadsTextAndNumbersAndNothingElse) {
    EXPECT_EQ(SettingTextFromRegistry(kRegSz, utf16(L"36", true)), L"36");
    EXPECT_EQ(SettingTextFromRegistry(kRegSz, utf16(L"Fenêtre", true)), L"Fenêtre");
    EXPECT_EQ(SettingTextFromRegistry(kRegSz, utf16(L"", true)), L"");           // just a NUL
    EXPECT_EQ(SettingTextFromRegistry(kRegSz, {}), std::nullopt);                  // zero bytes
    EXPECT_EQ(SettingTextFromRegistry(kRegSz, utf16(L"12", false)), L"12");      // no terminator
    EXPECT_EQ(SettingTextFromRegistry(kRegSz, utf16(std::wstring(L"1\0" L"2", 3), true)), L"1");

    const std::uint8_t sixtyFive[] = {65, 0, 0, 0};
    const std::uint8_t minusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(SettingTextFromRegistry(kRegDword, sixtyFive), L"65");
    EXPECT_EQ(SettingTextFromRegistry(kRegDword, minusOne), L"-1");
    EXPECT_EQ(SettingTextFromRegistry(kRegDword, std::span(sixtyFive, 2)), std::nullopt);

    constexpr std::uint32_t kRegExpandSz = 2, kRegBinary = 3, kRegMultiSz = 7, kRegQword = 11;
    for (std::uint32_t type : {kRegExpandSz, kRegBinary, kRegMultiSz, kRegQword, 0u}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(SettingTextFromRegistry(type, utf16(L"36", true)), std::nullopt);
    }
}

}  // namespace
}  // namespace snapmoth
