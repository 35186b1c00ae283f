#include "video/recording_finish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace snapmoth {
namespace {

using testing::ElementsAre;

// Files as a set of names; every call is recorded as a line.
class FakeFinishHost final : public FinishHost {
public:
    std::set<std::wstring> files;
    std::vector<std::wstring> calls;
    bool cancelInDialog = false;
    std::wstring associatedProgram;
    AppState* state = nullptr;

    void initialiseVideoLibrary() override { calls.push_back(L"init"); }
    void releaseVideoLibrary() override { calls.push_back(L"exit"); }
    void sizeOutputBufferToScreen() override { calls.push_back(L"size buffer"); }
    bool fileExists(const std::wstring& path) override {
        if (path.ends_with(L"*.bmp")) {
            const std::wstring prefix = path.substr(0, path.size() - 5);
            for (const std::wstring& f : files)
                if (f.starts_with(prefix) && f.ends_with(L".bmp")) return true;
            return false;
        }
        return files.contains(path);
    }
    void deleteFiles(const std::wstring& pattern) override {
        calls.push_back(L"delete " + pattern);
        std::erase_if(files, [&](const std::wstring& f) {
            if (!pattern.ends_with(L"*.bmp")) return f == pattern;
            return f.starts_with(pattern.substr(0, pattern.size() - 5)) && f.ends_with(L".bmp");
        });
    }
    void enableDialogTimer(bool enabled) override { calls.push_back(enabled ? L"timer4 on" : L"timer4 off"); }
    void encodeFramesToAvi(const std::wstring& path, int rate) override {
        calls.push_back(L"encode " + path + L" " + std::to_wstring(rate));
        files.insert(path);
        files.insert(L"T\\~video1.bmp");
        if (cancelInDialog) state->CompressionCancelled = true;
    }
    void unloadIndicator() override { calls.push_back(L"unload"); }
    std::wstring defaultVideoProgram() override {
        calls.push_back(L"discover");
        return associatedProgram;
    }
    void openInProgram(const std::wstring& program, const std::wstring& file) override {
        calls.push_back(L"open " + program + L" " + file);
    }
};

struct FinishFixture : testing::Test {
    AppState state;
    FakeFinishHost host;
    FinishFixture() {
        state.TempDir = L"T";
        state.VideoProgram = L"C:\\player.exe";
        host.state = &state;
        host.files = {L"C:\\player.exe", L"T\\~screen1.bmp", L"T\\~screen2.bmp", L"T\\~screen.BMP"};
    }
};

TEST_F(FinishFixture, EncodesAtEighteenCleansUpAndOpensTheVideo) {
    state.CompressionCancelled = true;  // left from an earlier finish
    FinishRecording(state, host);
    EXPECT_THAT(host.calls, ElementsAre(L"init", L"size buffer", L"timer4 on", L"encode T\\capture.avi 18", L"exit",
                                        L"delete T\\~screen*.bmp", L"delete T\\~video*.bmp", L"unload",
                                        L"timer4 off", L"open C:\\player.exe T\\capture.avi"));
    // The image capture file is not a frame.
    EXPECT_EQ(host.files, (std::set<std::wstring>{L"C:\\player.exe", L"T\\~screen.BMP", L"T\\capture.avi"}));
}

TEST_F(FinishFixture, AnOldVideoGoesBeforeTheEncoding) {
    host.files.insert(L"T\\capture.avi");
    FinishRecording(state, host);
    EXPECT_EQ(host.calls[2], L"delete T\\capture.avi");
    EXPECT_EQ(host.calls[4], L"encode T\\capture.avi 18");
}

TEST_F(FinishFixture, CancellingTheDialogDeletesTheVideoAndOpensNothing) {
    host.cancelInDialog = true;
    FinishRecording(state, host);
    EXPECT_EQ(host.calls.back(), L"delete T\\capture.avi");
    EXPECT_FALSE(host.files.contains(L"T\\capture.avi"));
    EXPECT_FALSE(host.files.contains(L"T\\~video1.bmp"));
}

TEST_F(FinishFixture, AMissingPlayerIsLookedForAndWhatIsFoundOpensTheVideo) {
    state.VideoProgram = L"wmplayer.exe";
    host.associatedProgram = L"C:\\Found\\vlc.exe";
    FinishRecording(state, host);
    EXPECT_THAT(std::vector(host.calls.end() - 2, host.calls.end()),
                ElementsAre(L"discover", L"open C:\\Found\\vlc.exe T\\capture.avi"));
    EXPECT_EQ(state.VideoProgram, L"C:\\Found\\vlc.exe");
}

TEST_F(FinishFixture, NoPlayerAnywhereOpensNothing) {
    state.VideoProgram = L"wmplayer.exe";
    FinishRecording(state, host);
    EXPECT_EQ(host.calls.back(), L"discover");
    EXPECT_EQ(state.VideoProgram, L"");
    EXPECT_TRUE(host.files.contains(L"T\\capture.avi"));
}

}  // namespace
}  // namespace snapmoth
