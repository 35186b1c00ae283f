// The steps by which the encoder writes the video file, in the order it takes them. Each step
// returns the library's result (0 for success); release() ends everything in the fixed order:
// the uncompressed stream, the compressed stream, the file, then the compression options, and
// returns what finishing the file gave.
#pragma once

#include <windows.h>
#include <vfw.h>

namespace snapmoth {

class VideoFile {
public:
    virtual ~VideoFile() = default;

    // Creates the file, or empties an existing one.
    virtual HRESULT createFile(const wchar_t* path) = 0;
    virtual HRESULT createStream(const AVISTREAMINFOW& header) = 0;
    // The platform's modal compression dialog; 1 when the user confirmed a choice.
    virtual INT_PTR chooseCompression() = 0;
    virtual HRESULT makeCompressedStream() = 0;
    // The format of every frame: an information header and its colour table.
    virtual HRESULT setFormat(const void* format, LONG size) = 0;
    virtual HRESULT writeKeyFrame(LONG sample, const void* bits, LONG size) = 0;
    virtual HRESULT release() = 0;
};

}  // namespace snapmoth
