// Choosing a block's vector costs little on a screen: most blocks match where they were, their
// neighbour's vector or one found a moment ago; only a block that none of these come near is
// looked for over the whole vector range, a bounded number of times a frame.
#include "codec/zmbv_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace snapmoth::zmbv {
namespace {

constexpr int kBlockSide = 16;
// Whole-range searches a frame: enough for the first blocks of every moving thing, while a
// frame that changes everywhere costs no more than a few milliseconds of searching.
constexpr int kSearchesPerFrame = 48;

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// The one deflate stream of a sequence.
struct Encoder::Stream {
    z_stream z{};
    bool open = false;
    int level = 0;

    ~Stream() {
        if (open) deflateEnd(&z);
    }
    bool start(int startLevel) {
        if (open) deflateEnd(&z);
        z = {};
        open = deflateInit(&z, startLevel) == Z_OK;
        level = startLevel;
        return open;
    }
    bool setLevel(int wanted) {
        if (wanted == level) return true;
        if (deflateParams(&z, wanted, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        level = wanted;
        return true;
    }
    // Deflates the bytes; the last part of a frame is flushed to a byte boundary, so that the
    // frame holds everything a decoder needs for it.
    bool put(const std::uint8_t* bytes, std::size_t size, bool last) {
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(size);
        const int flush = last ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        for (;;) {
            if (z.avail_out == 0) return false;
            const int result = deflate(&z, flush);
            if (result != Z_OK && result != Z_BUF_ERROR) return false;
            if (z.avail_in == 0 && (!last || z.avail_out != 0)) return true;
        }
    }
};

Encoder::Encoder(EncoderLevels levels) : levels_(levels), stream_(std::make_unique<Stream>()) {}

Encoder::~Encoder() = default;

bool Encoder::Takes(int bitsPerPixel, PixelFormat format) {
    switch (format) {
    case PixelFormat::Palette8: return bitsPerPixel == 8;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: return bitsPerPixel == 16;
    case PixelFormat::Bgrx32: return bitsPerPixel == 24 || bitsPerPixel == 32;
    }
    return false;
}

std::size_t Encoder::LargestFrame(int width, int height, PixelFormat format) {
    if (!SizeIsUsable(width, height)) return 0;
    const BlockGrid grid{width, height, kBlockSide, kBlockSide};
    const std::size_t pictureBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                     static_cast<std::size_t>(BytesPerPixel(format));
    const std::size_t largestInput = std::max(grid.vectorBytes() + pictureBytes, kPaletteBytes + pictureBytes);
    // A flush adds an empty stored block, and a change of level may close the block before it.
    return kKeyHeaderBytes + compressBound(static_cast<uLong>(largestInput)) + 64;
}

bool Encoder::begin(int width, int height, PixelFormat format, std::span<const std::uint8_t> palette) {
    begun_ = false;
    if (!SizeIsUsable(width, height) || !IsKnownFormat(static_cast<std::uint8_t>(format))) return false;
    if (format == PixelFormat::Palette8 && palette.size() < kPaletteBytes) return false;
    if (!stream_->start(levels_.keyFrame)) return false;
    format_ = format;
    pixelBytes_ = BytesPerPixel(format);
    grid_ = {width, height, kBlockSide, kBlockSide};
    rowBytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes_);
    palette_.fill(0);
    if (format == PixelFormat::Palette8) std::copy_n(palette.begin(), kPaletteBytes, palette_.begin());
    const std::size_t pictureBytes = rowBytes_ * static_cast<std::size_t>(height);
    current_.assign(pictureBytes, 0);
    previous_.assign(pictureBytes, 0);
    vectors_.assign(grid_.blocks(), {});
    lastVectors_.assign(grid_.blocks(), {});
    recent_.fill({});
    payload_.assign(grid_.vectorBytes() + pictureBytes, 0);
    largestFrame_ = LargestFrame(width, height, format);
    needKey_ = true;
    begun_ = true;
    return true;
}

bool Encoder::takePicture(const SourceRows& picture) {
    if (!picture.top || !Takes(picture.bitsPerPixel, format_)) return false;
    const auto width = static_cast<std::size_t>(grid_.width);
    for (int y = 0; y < grid_.height; ++y) {
        const std::uint8_t* from = picture.top + picture.stride * y;
        std::uint8_t* to = current_.data() + rowBytes_ * static_cast<std::size_t>(y);
        if (picture.bitsPerPixel == 24) {
            for (std::size_t x = 0; x < width; ++x) {
                to[4 * x] = from[3 * x];
                to[4 * x + 1] = from[3 * x + 1];
                to[4 * x + 2] = from[3 * x + 2];
                to[4 * x + 3] = 0;
            }
        } else if (picture.bitsPerPixel == 32) {
            // The fourth byte is no part of the picture: kept at zero, it never differs.
            for (std::size_t x = 0; x < width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, from + 4 * x, 4);
                pixel &= 0x00FFFFFFu;
                std::memcpy(to + 4 * x, &pixel, 4);
            }
        } else {
            std::memcpy(to, from, rowBytes_);
        }
    }
    return true;
}

bool Encoder::fits(int x, int y, int w, int h, Vector v) const {
    return x + v.dx >= 0 && y + v.dy >= 0 && x + v.dx + w <= grid_.width && y + v.dy + h <= grid_.height;
}

bool Encoder::matches(int x, int y, int w, int h, Vector v) const {
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(pixelBytes_);
    const std::uint8_t* now = current_.data() + rowBytes_ * static_cast<std::size_t>(y) +
                              static_cast<std::size_t>(x) * static_cast<std::size_t>(pixelBytes_);
    const std::uint8_t* then = previous_.data() + rowBytes_ * static_cast<std::size_t>(y + v.dy) +
                               static_cast<std::size_t>(x + v.dx) * static_cast<std::size_t>(pixelBytes_);
    for (int r = 0; r < h; ++r, now += rowBytes_, then += rowBytes_)
        if (std::memcmp(now, then, bytes) != 0) return false;
    return true;
}

// The XOR's weight: how many of its 8-byte words are not zero, counted until enough.
std::size_t Encoder::cost(int x, int y, int w, int h, Vector v, std::size_t enough) const {
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(pixelBytes_);
    const std::uint8_t* now = current_.data() + rowBytes_ * static_cast<std::size_t>(y) +
                              static_cast<std::size_t>(x) * static_cast<std::size_t>(pixelBytes_);
    const std::uint8_t* then = previous_.data() + rowBytes_ * static_cast<std::size_t>(y + v.dy) +
                               static_cast<std::size_t>(x + v.dx) * static_cast<std::size_t>(pixelBytes_);
    std::size_t differing = 0;
    for (int r = 0; r < h && differing < enough; ++r, now += rowBytes_, then += rowBytes_) {
        std::size_t i = 0;
        for (; i + 8 <= bytes; i += 8) differing += load64(now + i) != load64(then + i);
        for (; i < bytes; ++i) differing += now[i] != then[i];
    }
    return differing;
}

// Looks for the block, unchanged, anywhere within the vectors' reach. A pixel unlike the
// block's first one is tested before the whole block, so most places cost two small compares.
bool Encoder::search(int x, int y, int w, int h, Vector& found) const {
    const auto pixel = static_cast<std::size_t>(pixelBytes_);
    const std::uint8_t* block = current_.data() + rowBytes_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * pixel;
    std::size_t probe = 0;  // offset of the telling pixel from the block's first
    for (int r = 0; r < h && probe == 0; ++r)
        for (int c = 0; c < w; ++c)
            if (std::memcmp(block + rowBytes_ * static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * pixel, block,
                            pixel) != 0) {
                probe = rowBytes_ * static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * pixel;
                break;
            }
    const int top = std::max(kLeastVector, -y), bottom = std::min(kMostVector, grid_.height - h - y);
    const int left = std::max(kLeastVector, -x), right = std::min(kMostVector, grid_.width - w - x);
    for (int dy = top; dy <= bottom; ++dy) {
        const std::uint8_t* row = previous_.data() + rowBytes_ * static_cast<std::size_t>(y + dy);
        for (int dx = left; dx <= right; ++dx) {
            const std::uint8_t* at = row + static_cast<std::size_t>(x + dx) * pixel;
            if (std::memcmp(at, block, pixel) != 0 || std::memcmp(at + probe, block + probe, pixel) != 0) continue;
            const Vector v{static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy)};
            if ((dx != 0 || dy != 0) && matches(x, y, w, h, v)) {
                found = v;
                return true;
            }
        }
    }
    return false;
}

void Encoder::remember(Vector v) {
    auto at = std::find(recent_.begin(), recent_.end(), v);
    if (at == recent_.end()) at = recent_.end() - 1;
    std::rotate(recent_.begin(), at, at + 1);
    recent_[0] = v;
}

Encoder::Vector Encoder::chooseVector(int column, int row, int x, int y, int w, int h, bool& xored) {
    xored = false;
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(grid_.columns()) +
                              static_cast<std::size_t>(column);
    std::array<Vector, 8> candidates{};
    std::size_t count = 0;
    const auto add = [&](Vector v) {
        if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count), v) ==
                candidates.begin() + static_cast<std::ptrdiff_t>(count) &&
            fits(x, y, w, h, v))
            candidates[count++] = v;
    };
    add({});
    if (column > 0) add(vectors_[index - 1]);
    if (row > 0) add(vectors_[index - static_cast<std::size_t>(grid_.columns())]);
    add(lastVectors_[index]);
    for (const Vector v : recent_) add(v);

    for (std::size_t i = 0; i < count; ++i)
        if (matches(x, y, w, h, candidates[i])) return candidates[i];

    const std::size_t words = (static_cast<std::size_t>(w) * static_cast<std::size_t>(pixelBytes_) + 7) / 8 *
                              static_cast<std::size_t>(h);
    Vector best{};
    std::size_t bestCost = words + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = cost(x, y, w, h, candidates[i], bestCost);
        if (c < bestCost) {
            bestCost = c;
            best = candidates[i];
        }
    }
    // A block that changed a little (a typed letter) keeps its XOR; one that changed much may
    // have moved from elsewhere.
    if (bestCost * 4 > words && searchesLeft_ > 0) {
        --searchesLeft_;
        Vector found;
        if (search(x, y, w, h, found)) {
            remember(found);
            return found;
        }
    }
    xored = true;
    return best;
}

std::size_t Encoder::deltaPayload() {
    const std::size_t vectorBytes = grid_.vectorBytes();
    std::uint8_t* out = payload_.data();
    std::memset(out, 0, vectorBytes);
    std::uint8_t* xorOut = out + vectorBytes;
    const auto pixel = static_cast<std::size_t>(pixelBytes_);
    searchesLeft_ = kSearchesPerFrame;
    std::size_t index = 0;
    for (int row = 0; row < grid_.rows(); ++row) {
        const int y = row * grid_.blockHeight;
        const int h = std::min(grid_.blockHeight, grid_.height - y);
        for (int column = 0; column < grid_.columns(); ++column, ++index) {
            const int x = column * grid_.blockWidth;
            const int w = std::min(grid_.blockWidth, grid_.width - x);
            bool xored = false;
            const Vector v = chooseVector(column, row, x, y, w, h, xored);
            vectors_[index] = v;
            out[2 * index] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(v.dx * 2) | (xored ? 1 : 0));
            out[2 * index + 1] = static_cast<std::uint8_t>(v.dy * 2);
            if (!xored) continue;
            const std::size_t bytes = static_cast<std::size_t>(w) * pixel;
            for (int r = 0; r < h; ++r) {
                const std::uint8_t* now = current_.data() + rowBytes_ * static_cast<std::size_t>(y + r) +
                                          static_cast<std::size_t>(x) * pixel;
                const std::uint8_t* then = previous_.data() + rowBytes_ * static_cast<std::size_t>(y + r + v.dy) +
                                           static_cast<std::size_t>(x + v.dx) * pixel;
                for (std::size_t i = 0; i < bytes; ++i) xorOut[i] = now[i] ^ then[i];
                xorOut += bytes;
            }
        }
    }
    return static_cast<std::size_t>(xorOut - out);
}

std::size_t Encoder::encode(const SourceRows& picture, bool keyFrame, std::span<std::uint8_t> out) {
    if (!begun_ || out.size() < kKeyHeaderBytes || !takePicture(picture)) return 0;
    const bool key = keyFrame || needKey_;
    Stream& stream = *stream_;
    std::size_t header = 1;
    out[0] = key ? kKeyFrameFlag : 0;
    if (key) {
        out[1] = kMajorVersion;
        out[2] = kMinorVersion;
        out[3] = kDeflated;
        out[4] = static_cast<std::uint8_t>(format_);
        out[5] = static_cast<std::uint8_t>(grid_.blockWidth);
        out[6] = static_cast<std::uint8_t>(grid_.blockHeight);
        header = kKeyHeaderBytes;
    }
    stream.z.next_out = out.data() + header;
    stream.z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - header, 0xFFFFFFFFu));

    bool done;
    if (key) {
        done = deflateReset(&stream.z) == Z_OK && stream.setLevel(levels_.keyFrame) &&
               (format_ != PixelFormat::Palette8 || stream.put(palette_.data(), palette_.size(), false)) &&
               stream.put(current_.data(), current_.size(), true);
    } else {
        const std::size_t size = deltaPayload();
        done = stream.setLevel(levels_.deltaFrame) && stream.put(payload_.data(), size, true);
    }
    if (!done) {
        needKey_ = true;
        return 0;
    }
    const std::size_t size = header + (out.size() - header - stream.z.avail_out);
    std::swap(current_, previous_);
    if (key) std::fill(vectors_.begin(), vectors_.end(), Vector{});
    std::swap(vectors_, lastVectors_);
    needKey_ = false;
    lastKey_ = key;
    return size;
}

}  // namespace snapmoth::zmbv
