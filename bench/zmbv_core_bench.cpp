// The codec's core alone, on frame files: for each deflate level of key and delta frames, the
// bytes of the stream, and the milliseconds a frame takes to encode and to decode, natively.
//   zmbv_core_bench FOLDER COUNT [KEY_INTERVAL]   (FOLDER/~screen1.bmp .. ~screen<COUNT>.bmp, 24-bit)
// Build it in a tree configured with -DCMAKE_BUILD_TYPE=Release -DSNAPMOTH_SANITIZE=OFF.
#include "codec/zmbv_decoder.h"
#include "codec/zmbv_encoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace snapmoth::zmbv;
using Clock = std::chrono::steady_clock;

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rows;  // bottom-up, as the file has them
};

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

Picture load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    Picture p;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || file[28] != 24) return p;
    p.width = static_cast<int>(le32(&file[18]));
    p.height = static_cast<int>(le32(&file[22]));
    p.rows.assign(file.begin() + le32(&file[10]), file.end());
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zmbv_core_bench FOLDER COUNT [KEY_INTERVAL]\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int interval = argc > 3 ? std::atoi(argv[3]) : 0;  // 0: the first frame only
    std::vector<Picture> pictures;
    for (int n = 1; n <= count; ++n) pictures.push_back(load(std::string(argv[1]) + "/~screen" + std::to_string(n) + ".bmp"));
    const int width = pictures[0].width, height = pictures[0].height;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::printf("%d frames of %d x %d, key frames %s\n", count, width, height,
                interval ? ("every " + std::to_string(interval)).c_str() : "first only");
    std::printf("key level  delta level  bytes       ms/frame encode  ms/frame decode\n");
    for (const auto& [key, delta] : {std::pair{1, 1}, {4, 1}, {4, 4}, {6, 4}, {6, 6}, {9, 6}, {9, 9}}) {
        Encoder encoder({key, delta});
        encoder.begin(width, height, PixelFormat::Bgrx32);
        std::vector<std::vector<std::uint8_t>> frames;
        const auto started = Clock::now();
        for (int n = 0; n < count; ++n) {
            const Picture& p = pictures[static_cast<std::size_t>(n)];
            std::vector<std::uint8_t>& out = frames.emplace_back(encoder.largestFrame());
            out.resize(encoder.encode({p.rows.data() + stride * (height - 1), -static_cast<std::ptrdiff_t>(stride), 24},
                                      interval > 0 && n % interval == 0, out));
        }
        const double encodeMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count() / count;
        Decoder decoder;
        decoder.begin(width, height);
        std::size_t bytes = 0;
        const auto decodeStarted = Clock::now();
        for (const auto& f : frames) {
            bytes += f.size();
            if (decoder.decode(f) != Decoder::Result::Decoded) std::printf("frame not decoded\n");
        }
        const double decodeMs = std::chrono::duration<double, std::milli>(Clock::now() - decodeStarted).count() / count;
        std::printf("%9d  %11d  %10zu  %15.2f  %15.2f\n", key, delta, bytes, encodeMs, decodeMs);
    }
    return 0;
}
