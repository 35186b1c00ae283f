#include "video/avi_video_file_win.h"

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

void closeCompressor(HIC compressor) { ICClose(compressor); }
using UniqueCompressor = Unique<HIC, closeCompressor>;

}  // namespace

// The chosen compressor for one sequence of frames: opened from the dialog's options, started
// with the frames' format, ended and closed with the object.
class AviVideoFile::Compressor {
public:
    explicit Compressor(const AVICOMPRESSOPTIONS& options) : options_(options) {
        handle_.reset(ICOpen(ICTYPE_VIDEO, options.fccHandler, ICMODE_COMPRESS));
    }
    ~Compressor() {
        if (started_) ICSeqCompressFrameEnd(&sequence_);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The stream's format for frames of the input format; nothing when the compressor refuses.
    std::optional<std::vector<std::uint8_t>> begin(std::span<const std::uint8_t> format) {
        if (!handle_) return std::nullopt;
        input_.assign(format.begin(), format.end());
        auto* input = reinterpret_cast<BITMAPINFO*>(input_.data());
        const auto outputSize = static_cast<LONG>(ICCompressGetFormatSize(handle_.get(), input));
        if (outputSize < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return std::nullopt;
        std::vector<std::uint8_t> output(static_cast<std::size_t>(outputSize));
        if (ICCompressGetFormat(handle_.get(), input, output.data()) != ICERR_OK) return std::nullopt;

        sequence_ = {};
        sequence_.cbSize = sizeof sequence_;
        sequence_.dwFlags = ICMF_COMPVARS_VALID;
        sequence_.hic = handle_.get();
        sequence_.fccType = ICTYPE_VIDEO;
        sequence_.fccHandler = options_.fccHandler;
        sequence_.lQ = static_cast<LONG>(options_.dwQuality);
        sequence_.lKey = (options_.dwFlags & AVICOMPRESSF_KEYFRAMES) ? static_cast<LONG>(options_.dwKeyFrameEvery) : 0;
        sequence_.lDataRate =
            (options_.dwFlags & AVICOMPRESSF_DATARATE) ? static_cast<LONG>(options_.dwBytesPerSecond / 1024) : 0;
        if (options_.lpParms && options_.cbParms > 0)
            ICSetState(handle_.get(), options_.lpParms, static_cast<DWORD>(options_.cbParms));
        if (!ICSeqCompressFrameStart(&sequence_, input)) return std::nullopt;
        started_ = true;
        return output;
    }

    struct Frame {
        std::span<const std::uint8_t> bytes;
        bool keyFrame;
    };
    std::optional<Frame> compress(std::span<const std::uint8_t> pixels) {
        BOOL key = FALSE;
        LONG size = 0;
        const void* bytes =
            ICSeqCompressFrame(&sequence_, 0, const_cast<std::uint8_t*>(pixels.data()), &key, &size);
        if (!bytes || size < 0) return std::nullopt;
        return Frame{{static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size)}, key != FALSE};
    }

private:
    AVICOMPRESSOPTIONS options_;
    UniqueCompressor handle_;
    std::vector<std::uint8_t> input_;
    COMPVARS sequence_{};  // hic is handle_'s; the sequence does not own it
    bool started_ = false;
};

AVICOMPRESSOPTIONS** CompressionOptions::fill() {
    reset();
    filled_ = true;
    return &address_;
}

bool CompressionOptions::uncompressed() const {
    return options_.fccHandler == 0 || options_.fccHandler == comptypeDIB;
}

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
    compressor_ = std::make_unique<Compressor>(options_.get());
    const std::optional<std::vector<std::uint8_t>> compressed = compressor_->begin(format);
    if (!compressed) {
        compressor_.reset();
        return false;
    }
    AviStreamHeader stream = header;
    stream.fccHandler = options_.get().fccHandler;
    stream.dwQuality = options_.get().dwQuality;
    return writer_->createStream(stream) && writer_->setFormat(*compressed);
}

bool AviVideoFile::writeFrame(std::span<const std::uint8_t> pixels) {
    if (!writer_) return false;
    if (!compressor_) return writer_->writeFrame(pixels, true);
    const std::optional<Compressor::Frame> frame = compressor_->compress(pixels);
    return frame && writer_->writeFrame(frame->bytes, frame->keyFrame);
}

void AviVideoFile::flush() {}

bool AviVideoFile::close() {
    compressor_.reset();
    bool closed = true;
    if (writer_) {
        closed = writer_->close();
        writer_.reset();
    }
    output_.reset();
    return closed;
}

}  // namespace snapmoth
