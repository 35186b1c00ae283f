#include "video/opendml_video_file_win.h"

#include <algorithm>
#include <cstring>

namespace snapmoth {
namespace {

// What the compression dialog asks of the stream it offers choices for: its header. The
// stream lives on the stack for the dialog's duration; reference counts do not own it.
class HeaderStream final : public IAVIStream {
public:
    explicit HeaderStream(const AVISTREAMINFOW& header) : header_(header) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IAVIStream) {
            *object = static_cast<IAVIStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Create(LPARAM, LPARAM) override { return AVIERR_UNSUPPORTED; }
    STDMETHODIMP Info(AVISTREAMINFOW* info, LONG size) override {
        if (!info || size < 0) return AVIERR_BADPARAM;
        std::memcpy(info, &header_, std::min(static_cast<std::size_t>(size), sizeof header_));
        return size < static_cast<LONG>(sizeof header_) ? AVIERR_BUFFERTOOSMALL : AVIERR_OK;
    }
    STDMETHODIMP_(LONG) FindSample(LONG, LONG) override { return -1; }
    // No frame has a format yet, as with a stream just created in a file.
    STDMETHODIMP ReadFormat(LONG, void*, LONG* size) override {
        if (size) *size = 0;
        return AVIERR_NODATA;
    }
    STDMETHODIMP SetFormat(LONG, void*, LONG) override { return AVIERR_READONLY; }
    STDMETHODIMP Read(LONG, LONG, void*, LONG, LONG* bytes, LONG* samples) override {
        if (bytes) *bytes = 0;
        if (samples) *samples = 0;
        return AVIERR_NODATA;
    }
    STDMETHODIMP Write(LONG, LONG, void*, LONG, DWORD, LONG*, LONG*) override { return AVIERR_READONLY; }
    STDMETHODIMP Delete(LONG, LONG) override { return AVIERR_READONLY; }
    STDMETHODIMP ReadData(DWORD, void*, LONG*) override { return AVIERR_NODATA; }
    STDMETHODIMP WriteData(DWORD, void*, LONG) override { return AVIERR_READONLY; }
    STDMETHODIMP SetInfo(AVISTREAMINFOW*, LONG) override { return AVIERR_READONLY; }

private:
    AVISTREAMINFOW header_;
};

AviStreamHeader writerHeader(const AVISTREAMINFOW& header, DWORD handler) {
    AviStreamHeader out;
    out.fccType = header.fccType;
    out.fccHandler = handler;
    out.dwFlags = header.dwFlags;
    out.dwScale = header.dwScale;
    out.dwRate = header.dwRate;
    out.dwQuality = header.dwQuality;
    out.dwSuggestedBufferSize = header.dwSuggestedBufferSize;
    out.rcFrame = {static_cast<std::int16_t>(header.rcFrame.left), static_cast<std::int16_t>(header.rcFrame.top),
                   static_cast<std::int16_t>(header.rcFrame.right), static_cast<std::int16_t>(header.rcFrame.bottom)};
    return out;
}

std::span<const std::uint8_t> bytesOf(const void* data, LONG size) {
    return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(std::max<LONG>(size, 0))};
}

}  // namespace

HRESULT OpenDmlVideoFile::createFile(const wchar_t* path) {
    output_.emplace(path);
    if (!output_->isOpen()) {
        output_.reset();
        return AVIERR_FILEOPEN;
    }
    writer_.emplace(*output_);
    return AVIERR_OK;
}

HRESULT OpenDmlVideoFile::createStream(const AVISTREAMINFOW& header) {
    if (!writer_) return AVIERR_BADHANDLE;
    // The stream is written with its format, once the compressor is known.
    header_ = header;
    return AVIERR_OK;
}

INT_PTR OpenDmlVideoFile::chooseCompression() {
    if (!header_) return AVIERR_BADHANDLE;
    HeaderStream stream(*header_);
    PAVISTREAM streams[] = {&stream};
    options_ = {};
    optionsFilled_ = true;
    return AVISaveOptions(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, 1, streams, &optionsAddress_);
}

HRESULT OpenDmlVideoFile::makeCompressedStream() {
    // Full frames are written as they are; anything else goes through its compressor.
    if (VideoCompressor::choosesFullFrames(options_)) return AVIERR_OK;
    if (!header_) return AVIERR_BADHANDLE;
    compressor_ = VideoCompressor::open(options_, header_->dwRate, header_->dwScale);
    return compressor_ ? AVIERR_OK : AVIERR_NOCOMPRESSOR;
}

HRESULT OpenDmlVideoFile::setFormat(const void* format, LONG size) {
    if (!writer_ || !header_) return AVIERR_BADHANDLE;
    if (!compressor_) {
        if (!writer_->createStream(writerHeader(*header_, 0)) || !writer_->setFormat(bytesOf(format, size)))
            return AVIERR_BADFORMAT;
        return AVIERR_OK;
    }
    if (size < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return AVIERR_BADFORMAT;
    const std::span<const std::uint8_t> bytes = bytesOf(format, size);
    frameFormat_.assign(bytes.begin(), bytes.end());
    return AVIERR_OK;
}

HRESULT OpenDmlVideoFile::startCompression(std::span<const std::uint8_t> firstFrame) {
    if (!compressor_->start(frameFormat_, firstFrame)) return AVIERR_BADFORMAT;
    AviStreamHeader header = writerHeader(*header_, options_.fccHandler);
    header.dwQuality = options_.dwQuality;
    if (!writer_->createStream(header) || !writer_->setFormat(compressor_->outputFormat())) return AVIERR_BADFORMAT;
    streamMade_ = true;
    return AVIERR_OK;
}

HRESULT OpenDmlVideoFile::writeKeyFrame(LONG, const void* bits, LONG size) {
    if (!writer_) return AVIERR_BADHANDLE;
    if (!compressor_) return writer_->writeFrame(bytesOf(bits, size), true) ? AVIERR_OK : AVIERR_FILEWRITE;
    if (frameFormat_.empty()) return AVIERR_BADFORMAT;
    if (!streamMade_) {
        const HRESULT started = startCompression(bytesOf(bits, size));
        if (started != AVIERR_OK) return started;
    }
    const auto frame = compressor_->compress(bytesOf(bits, size));
    if (!frame) return AVIERR_COMPRESSOR;
    return writer_->writeFrame(frame->bytes, frame->keyFrame) ? AVIERR_OK : AVIERR_FILEWRITE;
}

HRESULT OpenDmlVideoFile::release() {
    compressor_.reset();
    frameFormat_.clear();
    streamMade_ = false;
    HRESULT result = AVIERR_OK;
    if (writer_) {
        if (!writer_->close()) result = AVIERR_FILEWRITE;
        writer_.reset();
    }
    output_.reset();
    header_.reset();
    if (optionsFilled_) {
        optionsFilled_ = false;
        AVISaveOptionsFree(1, &optionsAddress_);
    }
    return result;
}

}  // namespace snapmoth
