// The video file written by the program's own AVI writer, so recordings of any length stay
// valid (OpenDML past the first gigabyte). The user still picks the compressor in the platform's
// dialog, and the chosen compressor is driven through the platform's video compression manager;
// frames it does not take as they are reach it with fewer bits a pixel (VideoCompressor).
#pragma once

#include "video/avi_output_win.h"
#include "video/avi_writer.h"
#include "video/compressor_win.h"
#include "video/video_file_win.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace snapmoth {

class OpenDmlVideoFile final : public VideoFile {
public:
    OpenDmlVideoFile() = default;
    ~OpenDmlVideoFile() override { release(); }
    OpenDmlVideoFile(const OpenDmlVideoFile&) = delete;
    OpenDmlVideoFile& operator=(const OpenDmlVideoFile&) = delete;

    HRESULT createFile(const wchar_t* path) override;
    HRESULT createStream(const AVISTREAMINFOW& header) override;
    INT_PTR chooseCompression() override;
    HRESULT makeCompressedStream() override;
    HRESULT setFormat(const void* format, LONG size) override;
    HRESULT writeKeyFrame(LONG sample, const void* bits, LONG size) override;
    HRESULT release() override;

private:
    HRESULT startCompression(std::span<const std::uint8_t> firstFrame);

    std::optional<FileOutput> output_;
    std::optional<AviWriter> writer_;
    std::optional<AVISTREAMINFOW> header_;
    AVICOMPRESSOPTIONS options_{};
    AVICOMPRESSOPTIONS* optionsAddress_ = &options_;
    bool optionsFilled_ = false;
    std::optional<VideoCompressor> compressor_;
    // With a compressor, the stream is made at the first frame: its format depends on the input
    // the compressor takes, and an 8-bit one on the first frame's colours.
    std::vector<std::uint8_t> frameFormat_;
    bool streamMade_ = false;
};

}  // namespace snapmoth
