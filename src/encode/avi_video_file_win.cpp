#include "encode/avi_video_file_win.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace snapmoth {
namespace {

// What the compression dialog asks of the stream it offers compressors for: its header, as a
// stream just made in a new file has it, without a format yet. The dialog is the only user; it
// lives on the stack for the dialog's duration, and reference counts do not own it. (The
// platform's own editable stream would do, but Wine's ignores the stream type and crashes when
// released.)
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

AVISTREAMINFOW platformHeader(const AviStreamHeader& header) {
    AVISTREAMINFOW out{};
    out.fccType = header.fccType;
    out.fccHandler = header.fccHandler;
    out.dwFlags = header.dwFlags;
    out.dwScale = header.dwScale;
    out.dwRate = header.dwRate;
    out.dwQuality = header.dwQuality;
    out.dwSuggestedBufferSize = header.dwSuggestedBufferSize;
    SetRect(&out.rcFrame, header.rcFrame.left, header.rcFrame.top, header.rcFrame.right, header.rcFrame.bottom);
    return out;
}

}  // namespace

AVICOMPRESSOPTIONS** CompressionOptions::fill() {
    reset();
    filled_ = true;
    return &address_;
}

bool CompressionOptions::uncompressed() const { return VideoCompressor::choosesFullFrames(options_); }

void CompressionOptions::reset() {
    if (filled_) AVISaveOptionsFree(1, &address_);
    filled_ = false;
    options_ = {};
}

AviVideoFile::AviVideoFile() = default;

AviVideoFile::~AviVideoFile() { close(); }

bool AviVideoFile::open(const std::wstring& path) {
    close();
    output_.emplace(path);
    if (!output_->isOpen()) {
        output_.reset();
        return false;
    }
    writer_.emplace(*output_);
    return true;
}

VideoFile::Choice AviVideoFile::chooseCompressor(const AviStreamHeader& header) {
    HeaderStream stream(platformHeader(header));
    PAVISTREAM streams[] = {&stream};
    const INT_PTR result = AVISaveOptions(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, 1, streams, options_.fill());
    if (result == 1) return Choice::Chosen;
    return result == 0 ? Choice::Cancelled : Choice::Failed;
}

bool AviVideoFile::begin(const AviStreamHeader& header, std::span<const std::uint8_t> format) {
    if (!writer_) return false;
    if (options_.uncompressed()) return writer_->createStream(header) && writer_->setFormat(format);
    compressor_ = VideoCompressor::open(options_.get(), header.dwRate, header.dwScale);
    if (!compressor_) return false;
    // The stream is made with the first frame: which format the compressor takes, and the
    // palette of an 8-bit one, are known only then.
    header_ = header;
    header_.fccHandler = options_.get().fccHandler;
    header_.dwQuality = options_.get().dwQuality;
    frameFormat_.assign(format.begin(), format.end());
    return true;
}

bool AviVideoFile::resume(const std::wstring& path, std::span<const std::uint8_t> format) {
    close();
    output_.emplace(path, FileOutput::Open::Existing);
    if (output_->isOpen()) {
        writer_.emplace(*output_);
        const std::optional<AviExisting> existing = writer_->readBack(*output_);
        // Only full frames are continued: a compressor's state (the palette an 8-bit stream was
        // reduced with, say) went with the program that began the stream.
        if (existing && existing->unfinished && (existing->header.fccHandler == 0 || existing->header.fccHandler == comptypeDIB) &&
            std::ranges::equal(existing->format, format) && writer_->resume())
            return true;
    }
    writer_.reset();  // leaves the file as it is
    output_.reset();
    return false;
}

bool AviVideoFile::writeFrame(std::span<const std::uint8_t> pixels) {
    if (!writer_) return false;
    if (!compressor_) return writer_->writeFrame(pixels, true);
    if (!streamMade_) {
        if (!compressor_->start(frameFormat_, pixels) || !writer_->createStream(header_) ||
            !writer_->setFormat(compressor_->outputFormat()))
            return false;
        streamMade_ = true;
    }
    const std::optional<VideoCompressor::Frame> frame = compressor_->compress(pixels);
    return frame && writer_->writeFrame(frame->bytes, frame->keyFrame);
}

void AviVideoFile::flush() {
    if (writer_) writer_->flush();
}

std::optional<AviExisting> ReadUnfinishedVideo(const std::wstring& path) {
    FileOutput file(path, FileOutput::Open::Existing);
    if (!file.isOpen()) return std::nullopt;
    AviWriter writer(file);
    std::optional<AviExisting> existing = writer.readBack(file);
    if (!existing || !existing->unfinished) return std::nullopt;
    return existing;
}

bool AviVideoFile::close() {
    compressor_.reset();
    streamMade_ = false;
    bool closed = true;
    if (writer_) {
        closed = writer_->close();
        writer_.reset();
    }
    output_.reset();
    return closed;
}

}  // namespace snapmoth
