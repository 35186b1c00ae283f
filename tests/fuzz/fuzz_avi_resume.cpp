// The bytes are a recipe: the writer's limits, frames of various sizes and flushes, a write after
// which the writer dies, and maybe one damaged byte. The file it leaves is read back and
// continued; it must then be a well-formed AVI holding the frames found and those appended, and
// undamaged, every frame up to the last flush, unchanged.
#include "avi_riff_reader.h"
#include "avi_test_outputs.h"
#include "avi/avi_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

using namespace snapmoth;
using namespace snapmoth::avitest;

// Says which check failed, for the crash report.
#define check(condition)                                                        \
    do {                                                                        \
        if (!(condition)) {                                                     \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                       \
        }                                                                       \
    } while (false)

class Recipe {
public:
    Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::vector<std::uint8_t> FrameOf(std::size_t i, std::size_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t j = 0; j < size; ++j) b[j] = static_cast<std::uint8_t>(i * 37 + j * 11 + (j >> 8));
    return b;
}

std::vector<std::uint8_t> Format(bool compressed) {
    std::vector<std::uint8_t> b(40);
    b[0] = 40, b[4] = 16, b[8] = 8, b[12] = 1, b[14] = 24;
    if (compressed) b[16] = 'c', b[17] = 'v', b[18] = 'i', b[19] = 'd';
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Recipe recipe(data, size);
    const std::uint8_t shape = recipe.next();
    AviWriterLimits limits;
    if ((shape & 1) != 0) limits.partBytes = 1500 + std::uint64_t{recipe.next()} * 40;
    limits.superIndexEntries = 2 + (shape >> 1 & 7);
    limits.flushFrames = 1 + (shape >> 4 & 7);
    const bool compressed = (shape & 0x80) != 0;
    const std::uint16_t cutAt = static_cast<std::uint16_t>(recipe.next() | recipe.next() << 8);
    const std::uint8_t damage = recipe.next();
    const std::uint8_t damageAt = recipe.next();

    // The frames (sizes to 2 KiB, key or not) and the flushes asked for.
    std::vector<std::size_t> sizes;
    std::vector<bool> keys;
    std::vector<bool> flushAfter;
    while (!recipe.empty() && sizes.size() < 64) {
        const std::uint8_t b = recipe.next();
        sizes.push_back(std::size_t{b} * 8 + (b & 3));
        keys.push_back(sizes.size() == 1 || (b & 4) != 0);
        flushAfter.push_back((b & 0x40) != 0);
    }

    WriteLog log;
    struct Step {
        std::size_t writes, accepted, flushed;
    };
    std::vector<Step> steps;  // after each call: the writes so far, frames accepted, frames flushed
    std::size_t frames = 0;
    {
        AviWriter w(log, limits);
        check(w.createStream(AviStreamHeader{kStreamTypeVideo, 0, 0, 1, 18, 0, 0, {0, 0, 16, 8}}));
        check(w.setFormat(Format(compressed)));
        std::size_t flushed = 0, sinceFlush = 0;
        steps.push_back({log.count(), 0, 0});
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (!w.writeFrame(FrameOf(i, sizes[i]), keys[i])) break;  // the super index is full
            ++frames;
            if (++sinceFlush == limits.flushFrames) flushed = frames, sinceFlush = 0;
            if (flushAfter[i]) {
                check(w.flush());
                flushed = frames, sinceFlush = 0;
            }
            steps.push_back({log.count(), frames, flushed});
        }
        w.close();
        steps.push_back({log.count(), frames, frames});
    }
    const std::size_t writes = cutAt % (log.count() + 1);
    MemoryFile file = log.after(writes);
    const bool damaged = damage != 0 && !file.data.empty();
    if (damaged) file.data[damageAt * file.data.size() / 256] ^= damage;
    const std::vector<std::uint8_t> before = file.data;

    // At least the frames flushed before the call the cut falls in, at most those accepted once
    // that call returned.
    std::size_t s = 0;
    while (s + 1 < steps.size() && steps[s + 1].writes <= writes) ++s;
    const std::size_t least = steps[s].flushed;
    const std::size_t most = steps[s].writes == writes || s + 1 == steps.size() ? steps[s].accepted : steps[s + 1].accepted;

    AviWriter w(file, limits);
    const std::optional<AviExisting> found = w.readBack(file);
    check(file.data == before);
    if (!damaged) {
        check(found.has_value() == (writes > 0));
        if (found) check(found->frames >= least && found->frames <= most);
    }
    if (!found || !w.resume()) {
        w.close();
        check(file.data == before);
        return 0;
    }
    const std::size_t kept = found->frames;
    std::size_t appended = 0;
    for (std::size_t i = kept; i < sizes.size() && i < kept + 3; ++i, ++appended)
        if (!w.writeFrame(FrameOf(i, sizes[i]), keys[i])) break;
    w.close();
    try {
        const AviFile f = ReadAvi(file);
        const std::vector<Frame> all = f.scanned();
        check(all.size() == kept + appended);
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (damaged && i < kept) continue;  // the damage may be in a frame's bytes
            check(all[i].size == sizes[i] && file.bytes(all[i].dataPos, all[i].size) == FrameOf(i, sizes[i]));
        }
        check((f.openDml ? f.bySuperIndex : f.byLegacyIndex).size() == (f.openDml ? all.size() : f.parts[0].frames.size()));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "the file continued is malformed: %s\n", e.what());
        std::abort();
    }
    return 0;
}
