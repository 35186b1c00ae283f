#include "encode/video_format.h"

#include "app/little_endian.h"
#include "app/temp_files.h"

#include <algorithm>
#include <array>

namespace snapmoth {
namespace {

constexpr std::uint64_t kHeadersBytes = 14 + 40;
constexpr std::size_t kMostColours = 256;

}  // namespace

VideoFormat ChooseVideoFormat(std::span<const FrameShape> frames) {
    std::vector<const FrameShape*> palette;
    for (const FrameShape& frame : frames) {
        if (frame.bitCount == 8) palette.push_back(&frame);
    }
    if (palette.size() * 2 <= frames.size()) return {};
    const FrameShape* most = palette.front();
    std::size_t mostCount = 0;
    for (const FrameShape* frame : palette) {
        const auto count = static_cast<std::size_t>(
            std::ranges::count_if(palette, [&](const FrameShape* other) { return other->colourTable == frame->colourTable; }));
        if (count > mostCount) {
            most = frame;
            mostCount = count;
        }
    }
    return {8, most->colourTable};
}

std::vector<std::int32_t> SampledFrames(std::int32_t first, std::int32_t last, std::int32_t count) {
    std::vector<std::int32_t> frames;
    if (last < first || count < 1) return frames;
    const std::int64_t span = static_cast<std::int64_t>(last) - first;
    const std::int64_t samples = std::min<std::int64_t>(count, span + 1);
    for (std::int64_t i = 0; i < samples; ++i) {
        const std::int64_t at = samples == 1 ? 0 : span * i / (samples - 1);
        frames.push_back(static_cast<std::int32_t>(first + at));
    }
    return frames;
}

std::optional<FrameShape> ReadFrameShape(DibFileSystem& files, const std::wstring& path) {
    if (!files.fileLength(path)) return std::nullopt;
    const DibOpenResult opened = files.openForReading(path);
    if (!opened.file || opened.file->size() < kHeadersBytes) return std::nullopt;
    std::array<std::uint8_t, kHeadersBytes> headers{};
    std::wstring ignored;
    if (!opened.file->readAt(0, headers, ignored) || le::u16(headers.data()) != 0x4D42) return std::nullopt;
    FrameShape shape;
    shape.bitCount = le::u16(headers.data() + 28);
    if (shape.bitCount != 1 && shape.bitCount != 4 && shape.bitCount != 8 && shape.bitCount != 16 &&
        shape.bitCount != 24 && shape.bitCount != 32)
        return std::nullopt;
    if (shape.bitCount == 8) {
        const std::uint64_t headerBytes = le::u32(headers.data() + 14);
        const std::uint64_t pixelOffset = le::u32(headers.data() + 10);
        const std::uint32_t clrUsed = le::u32(headers.data() + 46);
        const std::uint64_t colours = clrUsed == 0 || clrUsed > kMostColours ? kMostColours : clrUsed;
        const std::uint64_t tableStart = 14 + headerBytes;
        if (headerBytes < 40 || tableStart + colours * 4 > std::min(pixelOffset, opened.file->size())) return std::nullopt;
        shape.colourTable.resize(static_cast<std::size_t>(colours * 4));
        if (!opened.file->readAt(tableStart, shape.colourTable, ignored)) return std::nullopt;
    }
    return shape;
}

VideoFormat ChooseVideoFormat(DibFileSystem& files, const std::wstring& tempDir, std::int32_t first, std::int32_t last) {
    std::vector<FrameShape> shapes;
    for (const std::int32_t n : SampledFrames(first, last, kSampledFrames)) {
        if (std::optional<FrameShape> shape = ReadFrameShape(files, FrameFilePath(tempDir, n))) shapes.push_back(std::move(*shape));
    }
    return ChooseVideoFormat(shapes);
}

}  // namespace snapmoth
