#include "video/platform_video_file.h"

#include <utility>

namespace snapmoth {

HRESULT PlatformVideoFile::createFile(const wchar_t* path) {
    return AVIFileOpenW(&file_, path, OF_WRITE | OF_CREATE, nullptr);
}

HRESULT PlatformVideoFile::createStream(const AVISTREAMINFOW& header) {
    AVISTREAMINFOW copy = header;
    return AVIFileCreateStreamW(file_, &stream_, &copy);
}

INT_PTR PlatformVideoFile::chooseCompression() {
    options_ = {};
    optionsFilled_ = true;
    return AVISaveOptions(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, 1, &stream_, &optionsAddress_);
}

HRESULT PlatformVideoFile::makeCompressedStream() {
    return AVIMakeCompressedStream(&compressed_, stream_, &options_, nullptr);
}

HRESULT PlatformVideoFile::setFormat(const void* format, LONG size) {
    return AVIStreamSetFormat(compressed_, 0, const_cast<void*>(format), size);
}

HRESULT PlatformVideoFile::writeKeyFrame(LONG sample, const void* bits, LONG size) {
    return AVIStreamWrite(compressed_, sample, 1, const_cast<void*>(bits), size, AVIIF_KEYFRAME, nullptr, nullptr);
}

HRESULT PlatformVideoFile::release() {
    if (stream_) AVIStreamRelease(std::exchange(stream_, nullptr));
    if (compressed_) AVIStreamRelease(std::exchange(compressed_, nullptr));
    if (file_) AVIFileRelease(std::exchange(file_, nullptr));
    if (optionsFilled_) {
        optionsFilled_ = false;
        AVISaveOptionsFree(1, &optionsAddress_);
    }
    return AVIERR_OK;
}

}  // namespace snapmoth
