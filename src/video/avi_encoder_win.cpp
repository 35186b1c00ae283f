#include "video/avi_encoder_win.h"

#include "app/handles_win.h"
#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "video/c_dib.h"
#include "video/c_dib_win.h"
#include "video/frame_scaler_win.h"

#include <algorithm>

namespace snapmoth {
namespace {

constexpr int kMinRate = 1;
constexpr int kMaxRate = 30;

AVISTREAMINFOW streamHeader(int rate, const cDib& firstScaled) {
    AVISTREAMINFOW header{};
    header.fccType = mmioStringToFOURCCW(L"vids", 0);
    header.fccHandler = 0;
    header.dwScale = 1;
    header.dwRate = static_cast<DWORD>(std::clamp(rate, kMinRate, kMaxRate));
    header.dwSuggestedBufferSize = static_cast<DWORD>(firstScaled.SizeImage());
    SetRect(&header.rcFrame, 0, 0, firstScaled.Width(), firstScaled.Height());
    return header;
}

// The loader reports through the host, like the encoder.
class HostDibMessages final : public DibMessages {
public:
    explicit HostDibMessages(EncoderHost& host) : host_(host) {}
    void show(std::wstring_view text, Icon icon) override {
        host_.showMessage(text, icon == Icon::Critical ? MB_ICONERROR : MB_ICONINFORMATION);
    }

private:
    EncoderHost& host_;
};

class Encoding {
public:
    Encoding(AppState& state, VideoFile& video, EncoderHost& host)
        : state_(state), video_(video), host_(host), messages_(host), frames_(files_, messages_),
          scaled_(files_, messages_) {}

    // The result of the last library call: 0 unless a step failed.
    HRESULT run(const std::wstring& path, int rate, SIZE outputSize) {
        HRESULT last = video_.createFile(path.c_str());
        if (last != 0) return last;
        const std::wstring firstFrame = FrameFilePath(state_.TempDir, 1);
        if (!toolkit::FileExists(firstFrame) || !frames_.CreateFromFile(firstFrame)) return 0;

        FrameScaler output(outputSize, frames_);
        if (!output) return 0;
        output.draw(frames_);
        host_.showPreview(output.format(), output.bits());
        const std::wstring firstScaled = ScaledFramePath(state_.TempDir, 1);
        output.save(firstScaled);
        if (!scaled_.CreateFromFile(firstScaled)) {
            host_.showMessage(L"Could not load first bitmap file in list!", MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }

        if ((last = video_.createStream(streamHeader(rate, scaled_))) != 0) return last;
        const INT_PTR choice = video_.chooseCompression();
        if (choice != 1) {
            state_.CompressionCancelled = true;
            return static_cast<HRESULT>(choice);
        }
        if ((last = video_.makeCompressedStream()) != 0) return last;
        last = video_.setFormat(scaled_.PointerToBitmapInfo(), scaled_.SizeBitmapInfo());
        host_.stopDialogTimer();
        if (last != 0) return last;

        host_.prepareProgressWindow();
        if ((last = writeSample(1)) != 0) return last;
        const std::int32_t count = state_.FrameCount;
        for (std::int32_t k = 2; k <= count; ++k) {
            // A frame file missing from the sequence repeats the frame before it.
            const std::wstring frame = FrameFilePath(state_.TempDir, k);
            if (toolkit::FileExists(frame) && frames_.CreateFromFile(frame)) output.draw(frames_);
            host_.showPreview(output.format(), output.bits());
            host_.showProgress(L"Please wait : Encoding picture " + std::to_wstring(k) + L" / " +
                               std::to_wstring(count));
            const std::wstring scaled = ScaledFramePath(state_.TempDir, k);
            output.save(scaled);
            scaled_.CreateFromFile(scaled);
            if ((last = writeSample(k)) != 0) return last;
        }
        host_.unloadIndicator();
        return 0;
    }

private:
    // Writes scaled frame k as sample k - 1; once it is in the video its files are not needed.
    HRESULT writeSample(std::int32_t k) {
        const HRESULT result = video_.writeKeyFrame(k - 1, scaled_.PointerToBits(), scaled_.SizeImage());
        if (result == 0) {
            DeleteFileW(FrameFilePath(state_.TempDir, k).c_str());
            DeleteFileW(ScaledFramePath(state_.TempDir, k).c_str());
        }
        return result;
    }

    AppState& state_;
    VideoFile& video_;
    EncoderHost& host_;
    Win32DibFileSystem files_;
    HostDibMessages messages_;
    cDib frames_;  // the recorded frame being scaled
    cDib scaled_;  // the scaled frame, as the video receives it
};

}  // namespace

void EncoderHost::showMessage(std::wstring_view text, UINT style) { toolkit::MsgBox(text, style); }

void EncodeFramesToAvi(const std::wstring& path, int rate, AppState& state, VideoFile& video, EncoderHost& host,
                       SIZE outputSize) {
    HRESULT last = Encoding(state, video, host).run(path, rate, outputSize);
    const HRESULT closing = video.release();
    if (last == 0) last = closing;
    if (last != 0) host.showMessage(L"There was an error writing the file.", MB_OK | MB_ICONINFORMATION);
}

}  // namespace snapmoth
