#include "finish/recording_finish.h"

#include "app/temp_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace snapmoth {
namespace {

using testing::ElementsAre;

// Files as a set of paths; every call is recorded as a line.
class FakeFinishHost final : public FinishHost {
public:
    std::set<std::wstring> files;
    std::set<std::wstring> heldOpen;  // another program has them open: they cannot be removed
    std::vector<std::wstring> calls;
    EncodeOutcome outcome = EncodeOutcome::Finished;
    std::vector<EncodeOutcome> outcomes;  // when not empty: what each encoding in turn returns
    std::wstring associatedProgram;
    AppState* state = nullptr;
    RecordingState* recording = nullptr;

    void sizeOutputBufferToScreen() override { calls.push_back(L"size buffer"); }
    bool fileExists(const std::wstring& path) override { return files.contains(path); }
    bool removeFile(const std::wstring& path) override {
        if (heldOpen.contains(path)) return false;
        if (files.erase(path)) calls.push_back(L"delete " + path);
        return true;
    }
    // Patterns end in "*.bmp", as the finish's do; matched regardless of what follows the star.
    std::vector<std::wstring> filesMatching(const std::wstring& pattern) override {
        const std::wstring prefix = pattern.substr(0, pattern.find(L'*'));
        std::vector<std::wstring> names;
        for (const std::wstring& f : files) {
            if (f.starts_with(prefix) && f.ends_with(L".bmp")) names.push_back(f.substr(f.rfind(L'\\') + 1));
        }
        return names;
    }
    void enableDialogTimer(bool enabled) override { calls.push_back(enabled ? L"timer4 on" : L"timer4 off"); }
    EncodeOutcome encodeFramesToAvi(const std::wstring& path, const FramesToEncode& frames) override {
        calls.push_back(L"encode " + path + L" from " + std::to_wstring(frames.first) + L" at " +
                        std::to_wstring(frames.rate.rate) + L"/" + std::to_wstring(frames.rate.scale));
        if (frames.appendTo.empty()) files.insert(path);
        files.insert(L"T\\~video1.bmp");
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.erase(outcomes.begin());
        }
        if (outcome == EncodeOutcome::Cancelled) recording->CompressionCancelled = true;
        return outcome;
    }
    void unloadIndicator() override { calls.push_back(L"unload"); }
    void reportFramesKept() override { calls.push_back(L"report frames kept"); }
    void reportNothingKept() override { calls.push_back(L"report nothing kept"); }
    bool programExists(const std::wstring& path) override { return files.contains(path); }
    // As the discovery does, a program found becomes the setting.
    std::wstring defaultVideoProgram() override {
        calls.push_back(L"discover");
        if (!associatedProgram.empty()) state->VideoProgram = associatedProgram;
        return associatedProgram;
    }
    void openInProgram(const std::wstring& program, const std::wstring& file) override {
        calls.push_back(L"open " + program + L" " + file);
    }
};

struct FinishFixture : testing::Test {
    AppState state;
    RecordingState recording;
    FakeFinishHost host;
    FramesToEncode frames{1, {1'000'000, 41'667}, {}};
    FinishFixture() {
        state.TempDir = L"T";
        state.VideoProgram = L"C:\\player.exe";
        recording.FrameCount = 2;
        host.state = &state;
        host.recording = &recording;
        host.files = {L"C:\\player.exe", L"T\\~screen1.bmp", L"T\\~screen2.bmp", L"T\\~screen.BMP"};
    }
};

TEST_F(FinishFixture, EncodesAtTheRecordedRateCleansUpAndOpensTheVideo) {
    recording.CompressionCancelled = true;  // left from an earlier finish
    FinishRecording(state, recording, host, frames);
    EXPECT_THAT(host.calls, ElementsAre(L"size buffer", L"timer4 on", L"encode T\\capture.avi from 1 at 1000000/41667",
                                        L"delete T\\~screen1.bmp", L"delete T\\~screen2.bmp", L"delete T\\~video1.bmp",
                                        L"delete T\\~screen.BMP", L"unload", L"timer4 off",
                                        L"open C:\\player.exe T\\capture.avi"));
    EXPECT_EQ(host.files, (std::set<std::wstring>{L"C:\\player.exe", L"T\\capture.avi"}));
}

// The still capture goes with the frames only when it is a bitmap, whose name is of their family;
// a picture in another format stays, and so does the bitmap while frames are kept.
TEST_F(FinishFixture, TheStillCaptureGoesWithTheFramesOnlyAsABitmap) {
    struct Case {
        std::int16_t format;
        EncodeOutcome outcome;
        const wchar_t* capture;
        bool deleted;
    };
    for (const Case& c : {Case{0, EncodeOutcome::Finished, L"T\\~screen.BMP", true},
                          Case{0, EncodeOutcome::Cancelled, L"T\\~screen.BMP", true},
                          Case{0, EncodeOutcome::Partial, L"T\\~screen.BMP", false},
                          Case{0, EncodeOutcome::NotEncoded, L"T\\~screen.BMP", false},
                          Case{2, EncodeOutcome::Finished, L"T\\~screen.JPG", false},
                          Case{1, EncodeOutcome::Finished, L"T\\~screen.PNG", false}}) {
        SCOPED_TRACE(testing::Message() << c.format << " " << static_cast<int>(c.outcome));
        state.ImageFormat = c.format;
        host.files = {L"C:\\player.exe", L"T\\~screen1.bmp", c.capture};
        host.outcome = c.outcome;
        FinishRecording(state, recording, host, frames);
        EXPECT_EQ(host.files.contains(c.capture), !c.deleted);
    }
}

TEST_F(FinishFixture, AnOldVideoGoesBeforeTheEncoding) {
    host.files.insert(L"T\\capture.avi");
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls[1], L"delete T\\capture.avi");
    EXPECT_EQ(host.calls[3], L"encode T\\capture.avi from 1 at 1000000/41667");
}

// The player still has the last video open: the new one takes the next free name, and the old
// one stays as it is.
TEST_F(FinishFixture, AVideoHeldOpenMakesWayForTheNextName) {
    host.files.insert({L"T\\capture.avi", L"T\\capture (2).avi", L"T\\capture (3).avi"});
    host.heldOpen = {L"T\\capture.avi", L"T\\capture (2).avi"};
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls[1], L"delete T\\capture (3).avi");
    EXPECT_EQ(host.calls[3], L"encode T\\capture (3).avi from 1 at 1000000/41667");
    EXPECT_EQ(host.calls.back(), L"open C:\\player.exe T\\capture (3).avi");
    EXPECT_TRUE(host.files.contains(L"T\\capture.avi"));
}

TEST_F(FinishFixture, CancellingTheDialogDeletesTheVideoAndOpensNothing) {
    host.outcome = EncodeOutcome::Cancelled;
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls.back(), L"delete T\\capture.avi");
    EXPECT_FALSE(host.files.contains(L"T\\capture.avi"));
    EXPECT_FALSE(host.files.contains(L"T\\~video1.bmp"));
    EXPECT_FALSE(host.files.contains(L"T\\~screen1.bmp"));
}

// Only the names the program gives its frames are deleted: a user's file that the old patterns
// matched survives.
TEST_F(FinishFixture, TheCleanUpLeavesFilesThatOnlyLookLikeFrames) {
    host.files.insert({L"T\\~screenshot of invoice.bmp", L"T\\~video notes.bmp", L"T\\~screen07.bmp"});
    FinishRecording(state, recording, host, frames);
    for (const wchar_t* kept : {L"T\\~screenshot of invoice.bmp", L"T\\~video notes.bmp", L"T\\~screen07.bmp"})
        EXPECT_TRUE(host.files.contains(kept)) << std::wstring(kept);
    EXPECT_FALSE(host.files.contains(L"T\\~screen2.bmp"));
}

// A frame numbered past the recording's last is no part of it: it stays for the next start to offer.
TEST_F(FinishFixture, AFrameNumberedPastTheRecordingStays) {
    host.files.insert({L"T\\~screen3000.bmp", L"T\\~video3000.bmp"});
    FinishRecording(state, recording, host, frames);
    EXPECT_TRUE(host.files.contains(L"T\\~screen3000.bmp"));
    EXPECT_FALSE(host.files.contains(L"T\\~video3000.bmp"));
    EXPECT_FALSE(host.files.contains(L"T\\~screen2.bmp"));
}

// Frames that are not in a video are never deleted: when the video cannot be begun the user is
// told where they are; when a later write fails, the frames not yet written stay for the next
// start while the player gets the video as far as it was written.
TEST_F(FinishFixture, FramesNotInAVideoStay) {
    host.outcome = EncodeOutcome::NotEncoded;
    FinishRecording(state, recording, host, frames);
    EXPECT_THAT(std::vector(host.calls.end() - 4, host.calls.end()),
                ElementsAre(L"delete T\\~video1.bmp", L"unload", L"timer4 off", L"report frames kept"));
    EXPECT_TRUE(host.files.contains(L"T\\~screen1.bmp"));
    EXPECT_FALSE(host.files.contains(L"T\\capture.avi")) << "a video with nothing in it stays";

    host = FakeFinishHost{};
    host.state = &state;
    host.recording = &recording;
    host.files = {L"C:\\player.exe", L"T\\~screen2.bmp"};
    host.outcome = EncodeOutcome::Partial;
    FinishRecording(state, recording, host, frames);
    EXPECT_TRUE(host.files.contains(L"T\\~screen2.bmp"));
    EXPECT_EQ(host.calls.back(), L"open C:\\player.exe T\\capture.avi");
}

// The rest of a recording whose encoding was cut off: the video with its first frames stays.
TEST_F(FinishFixture, KeepingVideosTakesANameThatIsFree) {
    host.files.insert({L"T\\capture.avi", L"T\\capture (2).avi"});
    frames.first = 41;
    frames.keepVideos = true;
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls[2], L"encode T\\capture (3).avi from 41 at 1000000/41667");
    EXPECT_TRUE(host.files.contains(L"T\\capture.avi"));
    EXPECT_TRUE(host.files.contains(L"T\\capture (2).avi"));
}

// Every name but the last held open takes the last; with that one held too there is none, and
// the frames stay.
TEST_F(FinishFixture, TheLastNameIsTakenAndNoneBeyondIt) {
    for (std::int32_t n = 1; n < kLastVideoName; ++n) {
        host.files.insert(VideoFilePath(L"T", n));
        host.heldOpen.insert(VideoFilePath(L"T", n));
    }
    EXPECT_EQ(ChooseVideoFile(L"T", host), VideoFilePath(L"T", kLastVideoName));
    host.files.insert(VideoFilePath(L"T", kLastVideoName));
    host.heldOpen.insert(VideoFilePath(L"T", kLastVideoName));
    EXPECT_EQ(ChooseVideoFile(L"T", host), L"");

    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls.back(), L"report frames kept");
    EXPECT_TRUE(host.files.contains(L"T\\~screen1.bmp"));
}

TEST_F(FinishFixture, AddingToAnUnfinishedVideoKeepsIt) {
    host.files.insert(L"T\\capture.avi");
    frames.first = 41;
    frames.appendTo = L"T\\capture.avi";
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls[2], L"encode T\\capture.avi from 41 at 1000000/41667");
    EXPECT_EQ(host.calls.back(), L"open C:\\player.exe T\\capture.avi");
}

// The unfinished video cannot take the rest (another compressor, another size): it stays as it
// is, and the rest becomes a video of its own under the next free name, which opens.
TEST_F(FinishFixture, AnUnfinishedVideoThatCannotBeContinuedGetsTheRestAsAVideoOfItsOwn) {
    host.files.insert(L"T\\capture.avi");
    frames.first = 41;
    frames.appendTo = L"T\\capture.avi";
    host.outcomes = {EncodeOutcome::NotContinued, EncodeOutcome::Finished};
    FinishRecording(state, recording, host, frames);
    EXPECT_THAT(std::vector(host.calls.begin() + 1, host.calls.begin() + 5),
                ElementsAre(L"timer4 on", L"encode T\\capture.avi from 41 at 1000000/41667", L"timer4 on",
                            L"encode T\\capture (2).avi from 41 at 1000000/41667"));
    EXPECT_EQ(host.calls.back(), L"open C:\\player.exe T\\capture (2).avi");
    EXPECT_TRUE(host.files.contains(L"T\\capture.avi"));
    EXPECT_FALSE(host.files.contains(L"T\\~screen1.bmp"));

    // That one cannot be begun either: every frame stays, and the unfinished video too.
    host = FakeFinishHost{};
    host.state = &state;
    host.recording = &recording;
    host.files = {L"C:\\player.exe", L"T\\capture.avi", L"T\\~screen41.bmp"};
    host.outcomes = {EncodeOutcome::NotContinued, EncodeOutcome::NotEncoded};
    recording.FrameCount = 41;
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls.back(), L"report frames kept");
    EXPECT_EQ(host.files, (std::set<std::wstring>{L"C:\\player.exe", L"T\\capture.avi", L"T\\~screen41.bmp"}));
}

// Nothing could be written: no frame, and the video could not be made. The user is told so, not
// that frames were kept.
TEST_F(FinishFixture, WithNoFrameAndNoVideoTheUserIsToldNothingCouldBeWritten) {
    host.files = {L"C:\\player.exe"};
    recording.FrameCount = 0;
    host.outcome = EncodeOutcome::NotEncoded;
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls.back(), L"report nothing kept");
    EXPECT_EQ(host.files, (std::set<std::wstring>{L"C:\\player.exe"}));
}

TEST_F(FinishFixture, AMissingPlayerIsLookedForAndWhatIsFoundOpensTheVideo) {
    state.VideoProgram = L"wmplayer.exe";
    host.associatedProgram = L"C:\\Found\\vlc.exe";
    FinishRecording(state, recording, host, frames);
    EXPECT_THAT(std::vector(host.calls.end() - 2, host.calls.end()),
                ElementsAre(L"discover", L"open C:\\Found\\vlc.exe T\\capture.avi"));
    EXPECT_EQ(state.VideoProgram, L"C:\\Found\\vlc.exe");
}

TEST_F(FinishFixture, NoPlayerAnywhereOpensNothing) {
    state.VideoProgram = L"wmplayer.exe";
    FinishRecording(state, recording, host, frames);
    EXPECT_EQ(host.calls.back(), L"discover");
    // Memory keeps what the store keeps.
    EXPECT_EQ(state.VideoProgram, L"wmplayer.exe");
    EXPECT_TRUE(host.files.contains(L"T\\capture.avi"));
}

}  // namespace
}  // namespace snapmoth
