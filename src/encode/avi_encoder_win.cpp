// The encoder's policy: the video begins at the first frame that loads; the compressor is chosen
// in the platform's dialog (again, after one that cannot take these frames), or an unfinished
// video goes on with its own; the rest of the frames go through the pipeline.
#include "encode/avi_encoder_win.h"

#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "app/ui_tasks_win.h"
#include "encode/c_dib.h"
#include "encode/c_dib_win.h"
#include "encode/encode_pipeline_win.h"
#include "encode/frame_scaler_win.h"
#include "encode/user_reports_win.h"
#include "encode/video_format.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

namespace snapmoth {
namespace {

constexpr std::wstring_view kFirstFrameError = L"Could not load first bitmap file in list!";

AviStreamHeader streamHeader(const FrameRate& rate, const cDib& firstScaled) {
    AviStreamHeader header;
    header.fccType = kStreamTypeVideo;
    header.dwScale = rate.scale;
    header.dwRate = rate.rate;
    header.dwSuggestedBufferSize = static_cast<std::uint32_t>(firstScaled.SizeImage());
    header.rcFrame = {0, 0, static_cast<std::int16_t>(firstScaled.Width()), static_cast<std::int16_t>(firstScaled.Height())};
    return header;
}

std::span<const std::uint8_t> formatOf(const cDib& dib) {
    return {dib.PointerToBitmapInfo(), static_cast<std::size_t>(dib.SizeBitmapInfo())};
}

class Encoding {
public:
    Encoding(const std::wstring& path, const FramesToEncode& frames, const AppState& state, RecordingState& recording,
             VideoFile& video, EncoderHost& host, SIZE outputSize)
        : path_(path), frames_(frames), state_(state), recording_(recording), video_(video), host_(host),
          outputSize_(outputSize),
          reports_([&host](std::wstring_view text, UINT style) { host.showMessage(text, style); }) {}

    EncodeOutcome run() {
        const bool appending = !frames_.appendTo.empty();
        if (!appending && !video_.open(path_)) return failedBeforeTheFirstFrame();
        const std::int32_t last = recording_.FrameCount;

        // The video begins at the first frame that loads and can be stretched; the first frame's
        // failure is reported. Its format is the one most of the recording's frames have.
        auto frame = std::make_unique<cDib>(files_, reports_);
        std::optional<VideoFormat> format;
        std::optional<FrameScaler> output;
        std::int32_t first = frames_.first;
        for (; first <= last; ++first) {
            const std::wstring file = FrameFilePath(state_.TempDir, first);
            if (!toolkit::FileExists(file)) continue;
            if (frame->CreateFromFile(file)) {
                if (!output) {
                    format = ChooseVideoFormat(files_, state_.TempDir, first, last);
                    output.emplace(outputSize_, *format);
                    if (!*output) return failedBeforeTheFirstFrame();
                }
                if (output->draw(*frame)) break;
                reports_.show(DamagedFrameText(file), DibMessages::Icon::Information);
            }
            if (first == frames_.first) host_.showMessage(kFirstFrameError, MB_OK | MB_ICONEXCLAMATION);
        }
        if (first > last) {
            video_.close();  // a video without a stream (an unfinished one stays as it is)
            return EncodeOutcome::NothingRecorded;
        }

        host_.showPreview(output->format(), output->bits());
        // A scaled frame that can be made under no name (the disk is full) leaves every frame
        // as it is: they are sound, and the user is told where they are. It goes round the
        // pipeline's slots later, where a frame that fails to load is never used.
        auto firstScaledFrame = std::make_unique<cDib>(files_, reports_, cDib::Pixels::InPlace);
        const std::optional<std::wstring> firstScaled =
            MakeScaledFrame(*output, *firstScaledFrame, state_.TempDir, first, last);
        if (!firstScaled) return failedBeforeTheFirstFrame();
        // The scalers make buffers of their own: the first frame's go.
        output.reset();
        frame.reset();
        const AviStreamHeader header = streamHeader(frames_.rate, *firstScaledFrame);

        if (appending) {
            // The rest of a recording whose encoding was cut off: its video goes on as it was begun,
            // when it can (the compressor it was begun with is gone with the program that ran it;
            // frames of another size or depth do not fit it). Otherwise it stays as it is.
            host_.enableDialogTimer(false);
            if (!video_.resume(path_, formatOf(*firstScaledFrame))) return EncodeOutcome::NotContinued;
            if (!video_.writeFrame(PixelsOf(*firstScaledFrame))) return failedBeforeTheFirstFrame();
        }
        // A compressor that cannot take these frames costs nothing but a message: the dialog
        // comes again, and the user picks another one or cancels.
        while (!appending) {
            const VideoFile::Choice choice = video_.chooseCompressor(header);
            if (choice != VideoFile::Choice::Chosen) {
                recording_.CompressionCancelled = true;
                if (choice == VideoFile::Choice::Failed) host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
                video_.close();
                return EncodeOutcome::Cancelled;
            }
            const bool begun = video_.begin(header, formatOf(*firstScaledFrame)) && video_.writeFrame(PixelsOf(*firstScaledFrame));
            host_.enableDialogTimer(false);
            if (begun) break;
            host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
            if (!video_.open(path_)) return failedBeforeTheFirstFrame();
            host_.enableDialogTimer(true);
        }
        video_.flush();
        host_.prepareProgressWindow();
        RetireFilesOf(state_.TempDir, first, last, *firstScaled);

        const EncodeOutcome outcome =
            first == last ? EncodeOutcome::Finished
                          : EncodeTheRest({state_.TempDir, first, last, outputSize_, *format},
                                          std::move(firstScaledFrame), video_, host_, reports_);
        const bool closed = video_.close();
        if (outcome == EncodeOutcome::Finished && !closed) {
            host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
            return EncodeOutcome::Partial;
        }
        if (outcome == EncodeOutcome::Finished) host_.unloadIndicator();
        return outcome;
    }

private:
    // The file could not be made or begun: every frame stays where it is.
    EncodeOutcome failedBeforeTheFirstFrame() {
        video_.close();
        host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
        return EncodeOutcome::NotEncoded;
    }

    const std::wstring& path_;
    const FramesToEncode& frames_;
    const AppState& state_;
    RecordingState& recording_;
    VideoFile& video_;
    EncoderHost& host_;
    SIZE outputSize_;
    Win32DibFileSystem files_;
    UserReports reports_;
};

}  // namespace

void EncoderHost::showMessage(std::wstring_view text, UINT style) {
    SNAPMOTH_ON_WINDOW_THREAD();
    toolkit::MsgBox(text, style);
}

EncodeOutcome EncodeFramesToAvi(const std::wstring& path, const FramesToEncode& frames, const AppState& state,
                                RecordingState& recording, VideoFile& video, EncoderHost& host, SIZE outputSize) {
    SNAPMOTH_ON_WINDOW_THREAD();
    return Encoding(path, frames, state, recording, video, host, outputSize).run();
}

}  // namespace snapmoth
