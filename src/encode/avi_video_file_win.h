// The video file as the program writes it: its own AVI writer (OpenDML past the first gigabyte,
// so recordings of any length stay valid), the compressor the user picks in the platform's
// dialog, driven through the platform's video compression manager.
#pragma once

#include "avi/avi_output_win.h"
#include "avi/avi_writer.h"
#include "encode/compressor_win.h"
#include "encode/video_file.h"

#include <windows.h>
#include <vfw.h>

#include <optional>
#include <vector>

namespace snapmoth {

// What the unfinished video at path holds, as its writer left it: its stream, its format, its
// frames. Nothing when it is not a video this program wrote, or it was finished.
std::optional<AviExisting> ReadUnfinishedVideo(const std::wstring& path);

// The compression options the dialog filled in, released with the dialog's own function.
class CompressionOptions {
public:
    CompressionOptions() = default;
    ~CompressionOptions() { reset(); }
    CompressionOptions(const CompressionOptions&) = delete;
    CompressionOptions& operator=(const CompressionOptions&) = delete;

    // The record for the dialog to fill; what it held before is released first.
    AVICOMPRESSOPTIONS** fill();
    const AVICOMPRESSOPTIONS& get() const { return options_; }
    // Full frames: no compressor at all.
    bool uncompressed() const;
    void reset();

private:
    AVICOMPRESSOPTIONS options_{};
    AVICOMPRESSOPTIONS* address_ = &options_;
    bool filled_ = false;
};

class AviVideoFile final : public VideoFile {
public:
    AviVideoFile();
    ~AviVideoFile() override;
    AviVideoFile(const AviVideoFile&) = delete;
    AviVideoFile& operator=(const AviVideoFile&) = delete;

    bool open(const std::wstring& path) override;
    Choice chooseCompressor(const AviStreamHeader& header) override;
    bool begin(const AviStreamHeader& header, std::span<const std::uint8_t> format) override;
    bool resume(const std::wstring& path, std::span<const std::uint8_t> format) override;
    bool writeFrame(std::span<const std::uint8_t> pixels) override;
    void flush() override;
    bool close() override;

private:
    // Declared in the order they depend on each other: the writer writes to the output, the
    // compressor's frames go to the writer.
    std::optional<FileOutput> output_;
    std::optional<AviWriter> writer_;
    CompressionOptions options_;
    std::optional<VideoCompressor> compressor_;
    AviStreamHeader header_;                 // of a compressed stream, made with its first frame
    std::vector<std::uint8_t> frameFormat_;  // the frames' own format, for the compressor
    bool streamMade_ = false;
};

}  // namespace snapmoth
