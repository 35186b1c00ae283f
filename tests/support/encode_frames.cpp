// Encodes prepared frame files with the program's encoder and its own video file, answering the
// compression dialog as a user would, so tests can feed recordings of any length without
// recording them: encode_frames.exe FOLDER COUNT WIDTH HEIGHT OUTPUT [COMPRESSOR].
// The frames are FOLDER\~screen<n>.bmp; the video has WIDTH x HEIGHT frames. The encoder's
// messages go to standard output, "message: " and the text, a line each, and so does the time
// from the dialog's answer to the video closed.
#include "app/app_state.h"
#include "app/ui_tasks_win.h"
#include "compression_dialog_answer.h"
#include "headless_encoder_host.h"
#include "encode/avi_encoder_win.h"
#include "encode/avi_video_file_win.h"
#include "encode/frame_rate.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: encode_frames FOLDER COUNT WIDTH HEIGHT OUTPUT [COMPRESSOR]\n");
        return 2;
    }
    snapmoth::AppState state;
    snapmoth::RecordingState recording;
    state.TempDir = argv[1];
    recording.FrameCount = _wtoi(argv[2]);
    const SIZE output{_wtoi(argv[3]), _wtoi(argv[4])};
    const std::wstring compressor = argc > 6 ? argv[6] : L"Full Frames";

    // This thread is the window thread: the dialog and the encoder's reports run on it.
    snapmoth::ui_task::Open();
    AVIFileInit();
    {
        snapmoth::HeadlessEncoderHost host;
        snapmoth::AviVideoFile video;
        snapmoth::DialogAnswer answer(compressor);
        snapmoth::EncodeFramesToAvi(argv[5], {1, snapmoth::kSingleFrameRate, {}}, state, recording, video, host, output);
        const auto done = std::chrono::steady_clock::now();
        // From the click on OK to the video closed: what a user waits for once they have chosen.
        if (answer.answered())
            std::printf("encoded after the answer: %.3f s\n", std::chrono::duration<double>(done - answer.answeredAt()).count());
    }
    AVIFileExit();
    snapmoth::ui_task::Close();
    std::printf("cancelled: %d\n", recording.CompressionCancelled ? 1 : 0);
    return 0;
}
