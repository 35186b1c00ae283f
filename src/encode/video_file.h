// What the encoder needs from the video file it writes, in the order it needs it: open the file,
// let the user choose a compressor for the stream, begin the stream with the frames' format,
// write the frames, close.
#pragma once

#include "avi/avi_writer.h"

#include <cstdint>
#include <span>
#include <string>

namespace snapmoth {

class VideoFile {
public:
    enum class Choice { Chosen, Cancelled, Failed };

    virtual ~VideoFile() = default;

    // Creates the file, or empties one of that name; false when it cannot be created.
    virtual bool open(const std::wstring& path) = 0;
    // The platform's modal compression dialog, for the stream this header describes.
    virtual Choice chooseCompressor(const AviStreamHeader& header) = 0;
    // Begins the stream: frames of this format (an information header and its colour table), compressed as
    // chosen. False when the compressor takes none of the formats it can be offered, or will not start.
    virtual bool begin(const AviStreamHeader& header, std::span<const std::uint8_t> format) = 0;
    // Instead of open, choose and begin: continues the unfinished video at path, which a killed
    // encoding left, with the compressor it was begun with. False when it is finished, is not one
    // this program wrote, or its frames are not of this format.
    virtual bool resume(const std::wstring& path, std::span<const std::uint8_t> format) = 0;
    // Appends the next frame, raw pixels of the format begun with; false when it could not be written.
    virtual bool writeFrame(std::span<const std::uint8_t> pixels) = 0;
    // Brings the headers and index on disk up to date, so that the file cut off now stays readable.
    virtual void flush() = 0;
    // Ends the file at the last frame written, with all its headers and indexes; false when that, or an
    // earlier step, failed. A file without a begun stream is left with no stream.
    virtual bool close() = 0;
};

}  // namespace snapmoth
