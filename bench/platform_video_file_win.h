// The video file written through the platform's AVI library (avifil32): plain AVI 1.0.
#pragma once

#include "avi_handles_win.h"
#include "video/video_file_win.h"

namespace snapmoth {

class PlatformVideoFile final : public VideoFile {
public:
    PlatformVideoFile() = default;
    ~PlatformVideoFile() override { release(); }
    PlatformVideoFile(const PlatformVideoFile&) = delete;
    PlatformVideoFile& operator=(const PlatformVideoFile&) = delete;

    HRESULT createFile(const wchar_t* path) override;
    HRESULT createStream(const AVISTREAMINFOW& header) override;
    INT_PTR chooseCompression() override;
    HRESULT makeCompressedStream() override;
    HRESULT setFormat(const void* format, LONG size) override;
    HRESULT writeKeyFrame(LONG sample, const void* bits, LONG size) override;
    HRESULT release() override;

private:
    // Declared in the order of their creation; release() ends them in the library's order.
    UniqueAviFile file_;
    UniqueAviStream stream_;
    UniqueAviStream compressed_;
    AVICOMPRESSOPTIONS options_{};
    AVICOMPRESSOPTIONS* optionsAddress_ = &options_;
    bool optionsFilled_ = false;
};

}  // namespace snapmoth
