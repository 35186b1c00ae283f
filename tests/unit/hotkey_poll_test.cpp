#include "hotkeys/hotkey_poll.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

constexpr std::int16_t kHome = 36;
constexpr std::int16_t kEnd = 35;
constexpr WindowId kEditor = 7;
constexpr WindowId kEarlierWindow = 3;

// Keys behave as the key-state query reports them: bit 15 while down, bit 0 when pressed since
// the previous query, and the query clears bit 0.
class FakeHost final : public PollHost {
public:
    struct Key {
        bool down = false;
        bool pressedSince = false;
    };
    std::map<std::int16_t, Key> keys;
    WindowId foreground = kEditor;
    std::map<WindowId, std::wstring> titles = {{kEditor, L"notes.txt - Editor"}, {kEarlierWindow, L"Earlier"}};
    bool finishing = false;
    std::vector<std::string> calls;
    std::vector<std::int16_t> queried;
    std::function<void()> duringStop;   // what the finish's modal dialog dispatches
    std::function<void()> duringStart;

    void tap(std::int16_t code) { keys[code].pressedSince = true; }
    void hold(std::int16_t code) { keys[code] = {true, true}; }
    void release(std::int16_t code) { keys[code].down = false; }

    std::int16_t asyncKeyState(std::int16_t code) override {
        queried.push_back(code);
        Key& key = keys[code];
        const int state = (key.down ? 0x8000 : 0) | (key.pressedSince ? 1 : 0);
        key.pressedSince = false;
        return static_cast<std::int16_t>(state);
    }
    WindowId foregroundWindow() override { return foreground; }
    std::wstring windowTitle(WindowId window) override { return titles[window]; }
    bool finishRunning() override { return finishing; }
    bool reportAfterCapture = false;  // the capture showed a message box
    bool captureImage() override {
        calls.push_back("capture");
        return reportAfterCapture;
    }
    void startRecording() override {
        calls.push_back("start");
        if (duringStart) duringStart();
    }
    void stopRecording() override {
        calls.push_back("stop");
        if (duringStop) duringStop();
    }

    std::string takeCalls() {
        std::string joined;
        for (const std::string& call : calls) joined += (joined.empty() ? "" : " ") + call;
        calls.clear();
        return joined;
    }
};

class HotkeyPoll : public testing::Test {
protected:
    HotkeyPoll() {
        state.ImageKeyCode = kHome;
        state.VideoKeyCode = kEnd;
        state.LastForegroundWindow = kEarlierWindow;
    }
    std::string poll() {
        PollHotkeys(state, recording, host);
        return host.takeCalls();
    }
    AppState state;
    RecordingState recording;
    FakeHost host;
};

enum class Press { None, Tapped, Down, Held };  // bit 0 only, bit 15 only, both

void apply(FakeHost& host, std::int16_t code, Press press) {
    if (press == Press::Tapped || press == Press::Held) host.keys[code].pressedSince = true;
    if (press == Press::Down || press == Press::Held) host.keys[code].down = true;
}

struct PollCase {
    const char* name;
    bool skip, recording, stopRequested, finishing;
    Press image, video;
    const char* calls;
    bool recordingAfter, stopRequestedAfter;
};

constexpr PollCase kPollCases[] = {
    {"no key", false, false, false, false, Press::None, Press::None, "", false, false},
    {"image key tapped", false, false, false, false, Press::Tapped, Press::None, "capture", false, false},
    {"image key down, only bit 15 (negative)", false, false, false, false, Press::Down, Press::None, "capture", false, false},
    {"image key while recording", false, true, false, false, Press::Held, Press::None, "capture", true, false},
    {"both keys: only the image", false, false, false, false, Press::Tapped, Press::Tapped, "capture", false, false},
    {"video key starts", false, false, false, false, Press::None, Press::Tapped, "start", true, false},
    {"video key down starts", false, false, false, false, Press::None, Press::Down, "start", true, false},
    {"video key stops", false, true, false, false, Press::None, Press::Held, "stop", false, false},
    {"stop request stops", false, true, true, false, Press::None, Press::None, "stop", false, false},
    {"stop request and video key: one stop", false, true, true, false, Press::None, Press::Tapped, "stop", false, false},
    {"stop request while idle runs the stop", false, false, true, false, Press::None, Press::None, "stop", false, false},
    {"image key and stop request: image first", false, true, true, false, Press::Tapped, Press::None, "capture", true, true},
    {"skip ignores the image key", true, false, false, false, Press::Held, Press::None, "", false, false},
    {"skip ignores the video key", true, false, false, false, Press::None, Press::Held, "", false, false},
    {"skip ignores the video key while recording", true, true, false, false, Press::None, Press::Tapped, "", true, false},
    {"skip keeps a stop request", true, true, true, false, Press::None, Press::None, "stop", false, false},
    {"skip: ignored image key lets the stop through", true, true, true, false, Press::Held, Press::None, "stop", false, false},
    {"finish: video key does nothing", false, false, false, true, Press::None, Press::Tapped, "", false, false},
    {"finish: stop request waits", false, false, true, true, Press::None, Press::Held, "", false, true},
    {"finish: image key still captures", false, false, false, true, Press::Tapped, Press::None, "capture", false, false},
};

TEST_F(HotkeyPoll, OnePollDecidesAsItsKeysAndFlagsSay) {
    for (const PollCase& c : kPollCases) {
        SCOPED_TRACE(c.name);
        state = AppState{};
        recording = RecordingState{};
        state.ImageKeyCode = kHome;
        state.VideoKeyCode = kEnd;
        state.LastForegroundWindow = kEarlierWindow;
        state.SkipNextPoll = c.skip;
        recording.IsRecording = c.recording;
        recording.StopRequested = c.stopRequested;
        host = FakeHost{};
        host.finishing = c.finishing;
        apply(host, kHome, c.image);
        apply(host, kEnd, c.video);

        EXPECT_EQ(poll(), c.calls);
        EXPECT_EQ(recording.IsRecording, c.recordingAfter);
        EXPECT_EQ(recording.StopRequested, c.stopRequestedAfter);
        // Every poll clears the flag; a stop forgets the keys itself, as its finish ends.
        EXPECT_FALSE(state.SkipNextPoll);
        EXPECT_EQ(state.LastForegroundWindow, kEditor);
        // The image key is always read; the video key only when the image key did not fire; and
        // both once more after a stop.
        const bool imageFired = std::string(c.calls) == "capture";
        const bool stopped = std::string(c.calls) == "stop";
        const std::vector<std::int16_t> read = imageFired ? std::vector<std::int16_t>{kHome}
                                               : stopped  ? std::vector<std::int16_t>{kHome, kEnd, kHome, kEnd}
                                                          : std::vector<std::int16_t>{kHome, kEnd};
        EXPECT_EQ(host.queried, read);
    }
}

TEST_F(HotkeyPoll, StartTakesTheForegroundTitleAndCountsFromZero) {
    recording.FrameCount = 57;
    std::int32_t framesAtStart = -1;
    host.duringStart = [&] { framesAtStart = recording.FrameCount; };
    host.tap(kEnd);
    EXPECT_EQ(poll(), "start");
    EXPECT_EQ(recording.RecordedWindowTitle, L"notes.txt - Editor");
    EXPECT_EQ(framesAtStart, 0);  // Timer3 starts inside startRecording

    // The stop leaves the count for the encoder.
    recording.FrameCount = 12;
    host.foreground = kEarlierWindow;
    host.tap(kEnd);
    EXPECT_EQ(poll(), "stop");
    EXPECT_EQ(recording.FrameCount, 12);
    EXPECT_EQ(recording.RecordedWindowTitle, L"notes.txt - Editor");
    EXPECT_EQ(state.LastForegroundWindow, kEarlierWindow);
}

TEST_F(HotkeyPoll, AHeldKeyFiresAtEveryPoll) {
    host.hold(kHome);
    EXPECT_EQ(poll(), "capture");
    EXPECT_EQ(poll(), "capture");
    EXPECT_EQ(poll(), "capture");
    host.release(kHome);
    EXPECT_EQ(poll(), "");

    host.hold(kEnd);
    EXPECT_EQ(poll(), "start");
    EXPECT_EQ(poll(), "stop");
    EXPECT_FALSE(recording.IsRecording);
}

TEST_F(HotkeyPoll, BothKeysTogetherLeaveTheVideoPressForTheNextPoll) {
    host.tap(kHome);
    host.tap(kEnd);
    EXPECT_EQ(poll(), "capture");
    EXPECT_EQ(poll(), "start");
}

TEST_F(HotkeyPoll, APressIgnoredBySkipNextPollDoesNotFireLater) {
    for (std::int16_t code : {kHome, kEnd}) {
        SCOPED_TRACE(testing::Message() << "key " << code);
        state.SkipNextPoll = true;
        host.tap(code);
        EXPECT_EQ(poll(), "");
        EXPECT_EQ(poll(), "");
    }
}

// A press that reaches the key state only after a finish (the thread could not read the
// keyboard while it encoded) must not start a recording: only a press after the next poll does.
TEST_F(HotkeyPoll, APressReadAfterAFinishStartsNothing) {
    recording.IsRecording = true;
    host.tap(kEnd);
    host.duringStop = [&] { host.tap(kEnd); };  // the late press
    EXPECT_EQ(poll(), "stop");
    EXPECT_EQ(poll(), "");
    EXPECT_EQ(poll(), "");
    host.tap(kEnd);
    EXPECT_EQ(poll(), "start");

    // So does a report of the image capture.
    host.reportAfterCapture = true;
    host.tap(kHome);
    EXPECT_EQ(poll(), "capture");
    host.tap(kEnd);
    EXPECT_EQ(poll(), "");
    host.reportAfterCapture = false;
    EXPECT_EQ(poll(), "");

    // Held through the finish, the key is read again once the forgetting poll has passed.
    host.hold(kEnd);
    EXPECT_EQ(poll(), "stop");
    EXPECT_EQ(poll(), "");
    EXPECT_EQ(poll(), "start");
}

// The finish forgets what was pressed until it ended, not what comes after: a press made once the
// video program has started counts at the next poll, however late that poll runs.
TEST_F(HotkeyPoll, APressAfterAFinishCountsAtTheNextPoll) {
    for (const std::int16_t code : {kEnd, kHome}) {
        SCOPED_TRACE(testing::Message() << "key " << code);
        recording.IsRecording = true;
        host.tap(kEnd);
        host.duringStop = [&] {
            host.tap(kEnd);  // in the compression dialog
            host.tap(kHome);
        };
        EXPECT_EQ(poll(), "stop");
        host.duringStop = nullptr;
        host.tap(code);  // the video program is open
        EXPECT_EQ(poll(), code == kEnd ? "start" : "capture");
        EXPECT_EQ(poll(), "");
        if (recording.IsRecording) {
            host.tap(kEnd);
            EXPECT_EQ(poll(), "stop");
        }
    }

    // A key held through the finish waits for one poll; the other key counts at once.
    recording.IsRecording = true;
    host.hold(kEnd);
    EXPECT_EQ(poll(), "stop");
    host.tap(kHome);
    EXPECT_EQ(poll(), "capture");
    EXPECT_EQ(poll(), "start");
}

TEST_F(HotkeyPoll, CodesNoKeyProducesNeverFire) {
    state.ImageKeyCode = 0;
    state.VideoKeyCode = 255;
    host.hold(kHome);
    host.hold(kEnd);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(), "");
}

// The compression dialog of a finish dispatches Timer1: the polls inside it must neither start a
// recording over the frames being encoded nor run a second finish, but still take pictures.
TEST_F(HotkeyPoll, PollsInsideAFinishLeaveTheRecordingAlone) {
    recording.IsRecording = true;
    recording.StopRequested = true;  // the indicator's Stop button
    recording.FrameCount = 40;
    host.duringStop = [&] {
        host.finishing = true;
        host.tap(kEnd);
        PollHotkeys(state, recording, host);
        host.tap(kHome);
        PollHotkeys(state, recording, host);
        host.finishing = false;
    };
    EXPECT_EQ(poll(), "stop capture");
    EXPECT_FALSE(recording.IsRecording);
    EXPECT_FALSE(recording.StopRequested);
    EXPECT_EQ(recording.FrameCount, 40);

    // The END pressed during the finish is gone, not pending.
    EXPECT_EQ(poll(), "");
    host.tap(kEnd);
    EXPECT_EQ(poll(), "start");
}

}  // namespace
}  // namespace snapmoth
