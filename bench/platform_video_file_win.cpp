#include "platform_video_file_win.h"

namespace snapmoth {

HRESULT PlatformVideoFile::createFile(const wchar_t* path) {
    return AVIFileOpenW(file_.put(), path, OF_WRITE | OF_CREATE, nullptr);
}

HRESULT PlatformVideoFile::createStream(const AVISTREAMINFOW& header) {
    AVISTREAMINFOW copy = header;
    return AVIFileCreateStreamW(file_.get(), stream_.put(), &copy);
}

INT_PTR PlatformVideoFile::chooseCompression() {
    options_ = {};
    optionsFilled_ = true;
    PAVISTREAM streams[] = {stream_.get()};
    return AVISaveOptions(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, 1, streams, &optionsAddress_);
}

HRESULT PlatformVideoFile::makeCompressedStream() {
    return AVIMakeCompressedStream(compressed_.put(), stream_.get(), &options_, nullptr);
}

HRESULT PlatformVideoFile::setFormat(const void* format, LONG size) {
    return AVIStreamSetFormat(compressed_.get(), 0, const_cast<void*>(format), size);
}

HRESULT PlatformVideoFile::writeKeyFrame(LONG sample, const void* bits, LONG size) {
    return AVIStreamWrite(compressed_.get(), sample, 1, const_cast<void*>(bits), size, AVIIF_KEYFRAME, nullptr,
                          nullptr);
}

HRESULT PlatformVideoFile::release() {
    stream_.reset();
    compressed_.reset();
    file_.reset();
    if (optionsFilled_) {
        optionsFilled_ = false;
        AVISaveOptionsFree(1, &optionsAddress_);
    }
    return AVIERR_OK;
}

}  // namespace snapmoth
