// Frames are decoded from a key frame on: the zlib stream runs on from frame to frame, so a
// frame that breaks it breaks every delta after it, until the next key frame starts a new one.
#include "codec/zmbv_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace snapmoth::zmbv {

struct Decoder::Stream {
    z_stream z{};
    bool open = false;

    Stream() { open = inflateInit(&z) == Z_OK; }
    ~Stream() {
        if (open) inflateEnd(&z);
    }
};

Decoder::Decoder() : stream_(std::make_unique<Stream>()) {}

Decoder::~Decoder() = default;

bool Decoder::begin(int width, int height) {
    hasPicture_ = false;
    broken_ = true;
    if (!SizeIsUsable(width, height)) {
        width_ = height_ = 0;
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

Decoder::Result Decoder::decode(std::span<const std::uint8_t> frame) {
    if (width_ == 0) return Result::Malformed;
    if (frame.empty()) return hasPicture_ ? Result::Decoded : Result::NoKeyFrame;
    if (frame[0] & kKeyFrameFlag) return decodeKey(frame);
    if (broken_) return Result::NoKeyFrame;
    const Result result = decodeDelta(frame);
    if (result != Result::Decoded) broken_ = true;
    return result;
}

// The frame's data after its header: inflated (into at most largest bytes, with the whole of
// the frame's input taken) or as it is stored.
std::span<const std::uint8_t> Decoder::payload(std::span<const std::uint8_t> data, std::size_t largest, bool& ok) {
    ok = false;
    if (compression_ == kStored) {
        ok = true;
        return data.first(std::min(data.size(), largest));
    }
    z_stream& z = stream_->z;
    if (!stream_->open) return {};
    if (inflated_.size() < largest) inflated_.resize(largest);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
    if (z.avail_in != data.size()) return {};
    z.next_out = inflated_.data();
    z.avail_out = static_cast<uInt>(largest);
    while (z.avail_in > 0) {
        const int result = inflate(&z, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) return {};
        if (z.avail_out == 0 && z.avail_in > 0) {
            // A full buffer with input left is fine only when the rest yields nothing (a flush's
            // empty block): anything more is more than a frame can hold.
            std::uint8_t spare;
            z.next_out = &spare;
            z.avail_out = 1;
            const int rest = inflate(&z, Z_SYNC_FLUSH);
            if (z.avail_out == 0 || (rest != Z_OK && rest != Z_BUF_ERROR && rest != Z_STREAM_END)) return {};
            break;
        }
        if (result == Z_BUF_ERROR) break;  // no progress possible: the input is used up or cut short
    }
    ok = true;
    return {inflated_.data(), largest - z.avail_out};
}

Decoder::Result Decoder::decodeKey(std::span<const std::uint8_t> frame) {
    broken_ = true;
    hasPicture_ = false;
    if (frame.size() < kKeyHeaderBytes) return Result::Malformed;
    const std::uint8_t major = frame[1], minor = frame[2], compression = frame[3], format = frame[4];
    const int blockWidth = frame[5], blockHeight = frame[6];
    if (major != kMajorVersion || minor != kMinorVersion || (compression != kStored && compression != kDeflated) ||
        !IsKnownFormat(format) || blockWidth == 0 || blockHeight == 0)
        return Result::Malformed;

    format_ = static_cast<PixelFormat>(format);
    pixelBytes_ = static_cast<std::size_t>(BytesPerPixel(format_));
    rowBytes_ = static_cast<std::size_t>(width_) * pixelBytes_;
    grid_ = {width_, height_, blockWidth, blockHeight};
    compression_ = compression;
    const std::size_t pictureBytes = rowBytes_ * static_cast<std::size_t>(height_);
    current_.resize(pictureBytes);
    previous_.resize(pictureBytes);
    if (compression == kDeflated && (!stream_->open || inflateReset(&stream_->z) != Z_OK)) return Result::Malformed;

    const std::size_t paletteBytes = format_ == PixelFormat::Palette8 ? kPaletteBytes : 0;
    bool ok = false;
    const auto data = payload(frame.subspan(kKeyHeaderBytes), paletteBytes + pictureBytes, ok);
    if (!ok || data.size() < paletteBytes + pictureBytes) return Result::Malformed;
    if (paletteBytes) std::copy_n(data.begin(), kPaletteBytes, palette_.begin());
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(paletteBytes), pictureBytes, current_.begin());
    hasPicture_ = true;
    broken_ = false;
    return Result::Decoded;
}

// The block at (x, y) of w x h pixels, from the previous picture at (x + dx, y + dy); what lies
// outside that picture reads as zero.
void Decoder::copyBlock(int x, int y, int w, int h, int dx, int dy) {
    const int sx = x + dx;
    const int from = std::clamp(sx, 0, width_), to = std::clamp(sx + w, 0, width_);
    for (int r = 0; r < h; ++r) {
        std::uint8_t* out = current_.data() + rowBytes_ * static_cast<std::size_t>(y + r) + static_cast<std::size_t>(x) * pixelBytes_;
        const int sy = y + r + dy;
        if (sy < 0 || sy >= height_ || from >= to) {
            std::memset(out, 0, static_cast<std::size_t>(w) * pixelBytes_);
            continue;
        }
        const std::size_t before = static_cast<std::size_t>(from - sx) * pixelBytes_;
        const std::size_t inside = static_cast<std::size_t>(to - from) * pixelBytes_;
        const std::size_t after = static_cast<std::size_t>(sx + w - to) * pixelBytes_;
        std::memset(out, 0, before);
        std::memcpy(out + before,
                    previous_.data() + rowBytes_ * static_cast<std::size_t>(sy) + static_cast<std::size_t>(from) * pixelBytes_,
                    inside);
        std::memset(out + before + inside, 0, after);
    }
}

Decoder::Result Decoder::decodeDelta(std::span<const std::uint8_t> frame) {
    const bool paletteChange = (frame[0] & kPaletteChangeFlag) != 0;
    const std::size_t vectorBytes = grid_.vectorBytes();
    const std::size_t largest = (paletteChange ? kPaletteBytes : 0) + vectorBytes + current_.size();
    bool ok = false;
    const auto data = payload(frame.subspan(1), largest, ok);
    if (!ok) return Result::Malformed;
    std::size_t at = 0;
    if (paletteChange) {
        if (data.size() < kPaletteBytes) return Result::Malformed;
        at = kPaletteBytes;
    }
    if (data.size() - at < vectorBytes) return Result::Malformed;
    const std::uint8_t* vectors = data.data() + at;
    at += vectorBytes;

    std::swap(current_, previous_);
    std::size_t index = 0;
    for (int row = 0; row < grid_.rows(); ++row) {
        const int y = row * grid_.blockHeight;
        const int h = std::min(grid_.blockHeight, height_ - y);
        for (int column = 0; column < grid_.columns(); ++column, ++index) {
            const int x = column * grid_.blockWidth;
            const int w = std::min(grid_.blockWidth, width_ - x);
            const auto first = static_cast<std::int8_t>(vectors[2 * index]);
            const auto second = static_cast<std::int8_t>(vectors[2 * index + 1]);
            copyBlock(x, y, w, h, first >> 1, second >> 1);
            if (!(first & 1)) continue;
            const std::size_t bytes = static_cast<std::size_t>(w) * pixelBytes_;
            if (data.size() - at < bytes * static_cast<std::size_t>(h)) {
                // The last whole picture stays the one shown.
                std::swap(current_, previous_);
                return Result::Malformed;
            }
            for (int r = 0; r < h; ++r) {
                std::uint8_t* out = current_.data() + rowBytes_ * static_cast<std::size_t>(y + r) +
                                    static_cast<std::size_t>(x) * pixelBytes_;
                for (std::size_t i = 0; i < bytes; ++i) out[i] ^= data[at + i];
                at += bytes;
            }
        }
    }
    // The new colours, XORed into the old ones, apply to a frame that held up only.
    if (paletteChange)
        for (std::size_t i = 0; i < kPaletteBytes; ++i) palette_[i] ^= data[i];
    return Result::Decoded;
}

bool Decoder::writeBgr(std::uint8_t* top, std::ptrdiff_t stride, int bitsPerPixel) const {
    if (!hasPicture_ || !top || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
    const std::size_t out = bitsPerPixel / 8;
    const auto expand5 = [](unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
    const auto expand6 = [](unsigned v) { return static_cast<std::uint8_t>(v << 2 | v >> 4); };
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* from = current_.data() + rowBytes_ * static_cast<std::size_t>(y);
        std::uint8_t* to = top + stride * y;
        for (int x = 0; x < width_; ++x, to += out) {
            std::uint8_t b, g, r;
            switch (format_) {
            case PixelFormat::Bgrx32:
                b = from[4 * x], g = from[4 * x + 1], r = from[4 * x + 2];
                break;
            case PixelFormat::Palette8: {
                const std::size_t i = from[x] * std::size_t{3};
                r = palette_[i], g = palette_[i + 1], b = palette_[i + 2];
                break;
            }
            case PixelFormat::Rgb555: {
                const unsigned v = from[2 * x] | from[2 * x + 1] << 8;
                r = expand5(v >> 10 & 31), g = expand5(v >> 5 & 31), b = expand5(v & 31);
                break;
            }
            case PixelFormat::Rgb565:
            default: {
                const unsigned v = from[2 * x] | from[2 * x + 1] << 8;
                r = expand5(v >> 11 & 31), g = expand6(v >> 5 & 63), b = expand5(v & 31);
                break;
            }
            }
            to[0] = b, to[1] = g, to[2] = r;
            if (out == 4) to[3] = 0;
        }
    }
    return true;
}

}  // namespace snapmoth::zmbv
