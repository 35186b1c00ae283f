// The loader's fuzz target under Wine: every corpus file, then deterministic mutations of each
// (bit flips, header fields set to extreme values, truncations, reshaped frames), goes through
// the whole Win32 path of a recorded frame: written as a file, loaded by cDib through the real
// file system class, and when accepted, checked against the file, drawn by the output buffer
// (once from copies that fault on any read past their end), saved as a scaled frame and loaded
// again, as the encoder does. Then frames with sound headers that declare huge sizes, every byte
// of them in the file (which is only extended, not written), go the same way. The first check
// that fails, or a crash, ends the run with the input that caused it in FOLDER\failing-input.bmp
// (for a huge frame, its headers).
//
//   fuzz_cdib_win.exe FOLDER MUTATIONS CORPUS_FOLDER
#include "dib_oracle.h"
#include "../unit/dib_fakes.h"
#include "capture/bmp_file.h"
#include "guarded_bytes_win.h"
#include "encode/c_dib.h"
#include "encode/c_dib_win.h"
#include "encode/frame_scaler_win.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

constexpr SIZE kOutput{45, 31};  // odd sizes: padded rows at every bit count
constexpr std::size_t kLargestReshape = 4u << 20;

using Bytes = std::vector<std::uint8_t>;

// What the run is doing, for the report of a crash.
std::string g_input = "(start)";
std::wstring g_failurePath;
Bytes g_bytes;

void saveFailingInput() {
    std::ofstream out(std::filesystem::path(g_failurePath), std::ios::binary);
    out.write(reinterpret_cast<const char*>(g_bytes.data()), static_cast<std::streamsize>(g_bytes.size()));
}

[[noreturn]] void fail(const std::string& what) {
    saveFailingInput();
    std::printf("FAIL on %s: %s\n", g_input.c_str(), what.c_str());
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
    std::abort();
}

// Reached only when nothing else handled the exception: reports instead of starting a debugger.
LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    char text[160];
    std::snprintf(text, sizeof text, "exception %08lx at %p (address %p)", record.ExceptionCode,
                  record.ExceptionAddress,
                  record.NumberParameters >= 2 ? reinterpret_cast<void*>(record.ExceptionInformation[1]) : nullptr);
    saveFailingInput();
    std::printf("CRASH on %s: %s\n", g_input.c_str(), text);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// splitmix64: the same numbers on every machine, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint64_t n) { return static_cast<std::uint32_t>(next() % n); }

private:
    std::uint64_t state_;
};

std::uint64_t hashOf(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    return h;
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}
void put(Bytes& b, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width && at + i < b.size(); ++i)
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Field {
    const char* name;
    std::size_t at;
    std::size_t width;
};
// The header fields a hostile file would set, and the ones right after the 40-byte header.
constexpr Field kFields[] = {
    {"bfType", 0, 2},         {"bfSize", 2, 4},          {"bfOffBits", 10, 4},    {"biSize", 14, 4},
    {"biWidth", 18, 4},       {"biHeight", 22, 4},       {"biPlanes", 26, 2},     {"biBitCount", 28, 2},
    {"biCompression", 30, 4}, {"biSizeImage", 34, 4},    {"biClrUsed", 46, 4},    {"biClrImportant", 50, 4},
    {"red mask", 54, 4},      {"green mask", 58, 4},     {"blue mask", 62, 4},    {"bV5CSType", 70, 4},
    {"bV5ProfileData", 126, 4}, {"bV5ProfileSize", 130, 4},
};

std::uint32_t extremeValue(Random& random, const Bytes& b) {
    const std::uint32_t length = static_cast<std::uint32_t>(b.size());
    const std::uint32_t values[] = {0,          1,          2,          3,          4,          8,
                                    12,         15,         16,         24,         32,         40,
                                    41,         52,         56,         64,         108,        124,
                                    255,        256,        257,        0x7FFF,     0x8000,     0x8001,
                                    0xFFFF,     0x10000,    0x3FFFFFFF, 0x40000000, 0xC0000000, 0x7FFFFFFF,
                                    0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFF8000, 0xFFFF7FFF, length,
                                    length - 14, length - 54, 0x4C494E4B, 0x4D424544};
    if (random.below(8) == 0) return static_cast<std::uint32_t>(random.next());
    return values[random.below(std::size(values))];
}

// A frame of another shape in the same file: its rows then fill the file, so that most such
// inputs are accepted and reach GDI.
std::string reshape(Random& random, Bytes& b) {
    static constexpr std::uint16_t kBits[] = {1, 4, 8, 16, 24, 32};
    std::int64_t width = 1 + random.below(200);
    std::int64_t height = 1 + random.below(150);
    switch (random.below(16)) {
        case 0: width = 32768, height = 1; break;
        case 1: width = 1, height = 32768; break;
        case 2: width = 32769; break;
        default: break;
    }
    if (random.below(3) == 0) height = -height;
    const std::uint16_t bits = kBits[random.below(std::size(kBits))];
    const std::uint32_t offBits = std::max<std::uint32_t>(get32(b, 10), 54);
    const std::uint64_t rows = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4 *
                               static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (offBits + rows > kLargestReshape) return "reshape skipped";
    put(b, 18, static_cast<std::uint32_t>(width), 4);
    put(b, 22, static_cast<std::uint32_t>(height), 4);
    put(b, 28, bits, 2);
    put(b, 34, random.below(2) ? 0 : static_cast<std::uint32_t>(rows), 4);
    const std::size_t size = offBits + rows + (random.below(4) == 0 ? random.below(64) : 0);
    const std::size_t old = b.size();
    b.resize(size);
    for (std::size_t i = old; i < size; ++i) b[i] = static_cast<std::uint8_t>(random.next());
    return "reshape " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits);
}

std::string mutate(Random& random, Bytes& b) {
    switch (random.below(9)) {
        case 0: {  // bit flips in the headers
            const std::size_t span = std::min<std::size_t>(b.size(), 160);
            if (span == 0) return "flip skipped";
            const int flips = 1 + static_cast<int>(random.below(8));
            for (int i = 0; i < flips; ++i) b[random.below(span)] ^= static_cast<std::uint8_t>(1u << random.below(8));
            return "flip " + std::to_string(flips) + " header bits";
        }
        case 1: {  // bit flips anywhere
            if (b.empty()) return "flip skipped";
            b[random.below(b.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
            return "flip a bit";
        }
        case 2:
        case 3: {  // a field to an extreme value
            const Field& field = kFields[random.below(std::size(kFields))];
            const std::uint32_t value = extremeValue(random, b);
            put(b, field.at, value, field.width);
            return std::string(field.name) + " = " + std::to_string(value);
        }
        case 4: {  // a field a little off
            const Field& field = kFields[random.below(std::size(kFields))];
            const auto delta = static_cast<std::int32_t>(random.below(9)) - 4;
            put(b, field.at, get32(b, field.at) + static_cast<std::uint32_t>(delta), field.width);
            return std::string(field.name) + " " + std::to_string(delta);
        }
        case 5: {  // truncation anywhere
            const std::size_t size = b.empty() ? 0 : random.below(b.size());
            b.resize(size);
            return "truncate to " + std::to_string(size);
        }
        case 6: {  // truncation at a boundary of the headers
            const std::size_t offBits = get32(b, 10);
            const std::size_t cuts[] = {0, 2, 13, 14, 53, 54, offBits - 1, offBits, b.size() - 1};
            const std::size_t size = std::min(b.size(), cuts[random.below(std::size(cuts))]);
            b.resize(size);
            return "truncate to " + std::to_string(size);
        }
        case 7: {  // the pixels elsewhere
            const std::uint32_t offBits = b.size() <= 54 ? 54 : 54 + random.below(b.size() - 53);
            put(b, 10, offBits, 4);
            return "bfOffBits = " + std::to_string(offBits);
        }
        default:
            return reshape(random, b);
    }
}

// The frame file, kept open between inputs and rewritten for each: opening a file is what takes
// the time under Wine. Others may read it meanwhile, as the loader does.
class FrameFile {
public:
    explicit FrameFile(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr)) {}
    bool write(const Bytes& bytes) {
        DWORD written = 0;
        return file_ && SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) == 0 &&
               (bytes.empty() || WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                           nullptr)) &&
               written == bytes.size() && SetEndOfFile(file_.get());
    }

    // Makes the file that long: what lies past the bytes written reads as zeros.
    bool extend(std::uint64_t length) {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(length);
        return file_ && SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
    }

private:
    UniqueFile file_;
};

// Frames of sound headers and every byte present, of sizes around and far beyond what the
// loader takes: all of them at every bit count at the most pixels and one row more; the sizes of
// the report at 32 bits; a small frame whose pixels lie a gigabyte into its file.
struct HugeFrame {
    std::int32_t width, height;
    std::uint16_t bits;
    std::uint32_t offBits = 0;  // 0: right after the headers and the colour table
};

std::vector<HugeFrame> hugeFrames() {
    std::vector<HugeFrame> frames;
    for (const std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
        frames.push_back({8192, 8192, bits});
        frames.push_back({8192, -8193, bits});
    }
    for (const std::int32_t side : {16384, 17500, 19000, 23170, 32768}) frames.push_back({side, side, 32});
    frames.push_back({4, 4, 24, (1u << 30) + 54});
    return frames;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Frame {
    std::int32_t width, height, bitCount, sizeImage;
    Bytes infoBlock, pixels;
    bool operator==(const Frame&) const = default;
};

// The frame held, without copies of its pixels: for frames that may take hundreds of megabytes.
Frame smallFrameOf(const cDib& dib) {
    Frame frame{dib.Width(), dib.Height(), dib.BitCount(), dib.SizeImage(), {}, {}};
    if (dib.PointerToBitmapInfo())
        frame.infoBlock.assign(dib.PointerToBitmapInfo(), dib.PointerToBitmapInfo() + dib.SizeBitmapInfo());
    const auto address = reinterpret_cast<std::uintptr_t>(dib.PointerToBits());
    for (std::size_t i = 0; i < sizeof address; ++i)
        frame.pixels.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    return frame;
}

Frame frameOf(const cDib& dib) {
    Frame frame{dib.Width(), dib.Height(), dib.BitCount(), dib.SizeImage(), {}, {}};
    if (dib.PointerToBitmapInfo())
        frame.infoBlock.assign(dib.PointerToBitmapInfo(), dib.PointerToBitmapInfo() + dib.SizeBitmapInfo());
    if (dib.PointerToBits()) frame.pixels.assign(dib.PointerToBits(), dib.PointerToBits() + dib.SizeImage());
    return frame;
}

class Run {
public:
    explicit Run(const std::filesystem::path& folder)
        : framePath_((folder / L"~screen2.bmp").wstring()), scaledPath_((folder / L"~video2.bmp").wstring()),
          frameFile_(framePath_) {
        // Output buffers as after a first frame of 24 and of 8 bits.
        std::array<std::byte, 1024> grey{};
        for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::byte>(i % 4 == 3 ? 0 : i / 4);
        outputs_.emplace_back(scalerFor(24, {}));
        outputs_.emplace_back(scalerFor(8, grey));
    }

    void input(const Bytes& bytes) {
        g_bytes = bytes;
        ++inputs_;
        if (!frameFile_.write(bytes)) fail("cannot write the frame file");
        const Frame before = frameOf(frames_);
        messages_.shown.clear();
        if (!frames_.CreateFromFile(framePath_)) {
            ++refused_;
            if (messages_.shown.size() != 1) fail("a refusal not reported once");
            if (!(frameOf(frames_) == before)) fail("a refusal changed the frame held");
            return;
        }
        ++accepted_;
        if (!messages_.shown.empty()) fail("an accepted frame was reported");
        if (const char* fault = acceptedFrameFault(frames_, bytes)) fail(fault);

        // GDI on copies that end where readable memory ends.
        const GuardedBytes block({frames_.PointerToBitmapInfo(), static_cast<std::size_t>(frames_.SizeBitmapInfo())});
        const GuardedBytes pixels({frames_.PointerToBits(), static_cast<std::size_t>(frames_.SizeImage())});
        if (!block || !pixels) fail("no memory for the guarded copies");
        for (const auto& output : outputs_) {
            if (!output->draw(reinterpret_cast<const BITMAPINFO*>(block.data()), pixels.data()))
                fail("GDI drew nothing of an accepted frame");
            if (block.pagesTouched() != 0)
                fail("GDI read " + std::to_string(block.firstTouchPastEnd()) + " bytes past the information block");
            if (pixels.pagesTouched() != 0)
                fail("GDI read " + std::to_string(pixels.firstTouchPastEnd()) + " bytes past the pixels");
        }
        // The encoder's own steps: frame k onto the buffer; frame 1 making the buffer, drawn,
        // saved as the scaled frame and loaded back.
        if (!outputs_[0]->draw(frames_)) fail("GDI drew nothing of an accepted frame");
        FrameScaler first(kOutput, frames_);
        if (!first) fail("no output buffer after an accepted first frame");
        if (!first.draw(frames_)) fail("GDI drew nothing of an accepted first frame");
        saveAndReload(first);
    }

    // The file is the headers, extended to hold every row they declare.
    void hugeInput(const HugeFrame& frame) {
        const std::size_t colours = frame.bits <= 8 ? std::size_t{4} << frame.bits : 0;
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(frame.width) * frame.bits + 31) / 32 * 4;
        const std::uint64_t rows = rowBytes * static_cast<std::uint64_t>(std::abs(frame.height));
        const std::uint32_t offBits = frame.offBits != 0 ? frame.offBits : static_cast<std::uint32_t>(54 + colours);
        Bytes headers(std::min<std::uint32_t>(offBits, 54 + 1024), 0);
        headers[0] = 'B';
        headers[1] = 'M';
        put(headers, 2, static_cast<std::uint32_t>(std::min<std::uint64_t>(offBits + rows, 0xFFFFFFFF)), 4);
        put(headers, 10, offBits, 4);
        put(headers, 14, 40, 4);
        put(headers, 18, static_cast<std::uint32_t>(frame.width), 4);
        put(headers, 22, static_cast<std::uint32_t>(frame.height), 4);
        put(headers, 26, 1, 2);
        put(headers, 28, frame.bits, 2);
        put(headers, 34, static_cast<std::uint32_t>(rows), 4);
        for (std::size_t i = 0; i < colours && 54 + i < headers.size(); ++i)
            headers[54 + i] = static_cast<std::uint8_t>(i % 4 == 3 ? 0 : i / 4 * 37);
        g_input = "huge " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + "x" +
                  std::to_string(frame.bits) + " at " + std::to_string(offBits);
        g_bytes = headers;
        ++huge_;
        if (!frameFile_.write(headers) || !frameFile_.extend(offBits + rows)) fail("cannot write the frame file");

        const Frame before = smallFrameOf(frames_);
        messages_.shown.clear();
        if (!frames_.CreateFromFile(framePath_)) {
            ++hugeRefused_;
            if (messages_.shown.size() != 1) fail("a refusal not reported once");
            if (!(smallFrameOf(frames_) == before)) fail("a refusal changed the frame held");
            return;
        }
        if (!messages_.shown.empty()) fail("an accepted frame was reported");
        if (const char* fault = acceptedFrameFault(frames_, headers, offBits + rows)) fail(fault);
        for (const auto& output : outputs_) {
            if (!output->draw(frames_)) fail("GDI drew nothing of an accepted frame");
        }
        FrameScaler first(kOutput, frames_);
        if (!first || !first.draw(frames_)) fail("GDI drew nothing of an accepted first frame");
        saveAndReload(first);
        // Back to a small frame, so that the next refusal is judged against one.
        if (!frameFile_.write(smallFrame_) || !frames_.CreateFromFile(framePath_)) fail("a small frame did not load");
        ++hugeAccepted_;
    }

    int inputs() const { return inputs_; }
    int huge() const { return huge_; }
    int hugeAccepted() const { return hugeAccepted_; }
    int hugeRefused() const { return hugeRefused_; }
    int accepted() const { return accepted_; }
    int refused() const { return refused_; }

private:
    std::unique_ptr<FrameScaler> scalerFor(std::uint16_t bits, std::span<const std::byte> colours) {
        const BmpLayout layout = BmpLayoutFor(2, 2, bits);
        Bytes first = BmpHeaders(layout, colours);
        first.resize(first.size() + layout.pixelBytes, 0x5A);
        smallFrame_ = first;
        if (!frameFile_.write(first) || !frames_.CreateFromFile(framePath_)) fail("the first frame did not load");
        auto scaler = std::make_unique<FrameScaler>(kOutput, frames_);
        if (!*scaler) fail("no output buffer");
        return scaler;
    }

    // The scaled frame file loads back as the bytes of the buffer, at the output size.
    void saveAndReload(const FrameScaler& output) {
        if (!output.save(scaledPath_)) fail("the scaled frame was not saved");
        if (!scaled_.CreateFromFile(scaledPath_)) fail("the scaled frame did not load");
        const std::span<const std::uint8_t> drawn = output.pixels();
        if (scaled_.Width() != kOutput.cx || scaled_.Height() != kOutput.cy ||
            scaled_.BitCount() != output.format()->bmiHeader.biBitCount ||
            static_cast<std::size_t>(scaled_.SizeImage()) != drawn.size() ||
            !std::equal(drawn.begin(), drawn.end(), scaled_.PointerToBits()))
            fail("the scaled frame loaded back differs from the buffer");
    }

    std::wstring framePath_;
    std::wstring scaledPath_;
    Bytes smallFrame_;
    FrameFile frameFile_;
    Win32DibFileSystem files_;
    RecordingDibMessages messages_;
    cDib frames_{files_, messages_};
    cDib scaled_{files_, messages_};
    std::vector<std::unique_ptr<FrameScaler>> outputs_;
    int inputs_ = 0, accepted_ = 0, refused_ = 0;
    int huge_ = 0, hugeAccepted_ = 0, hugeRefused_ = 0;
};

}  // namespace
}  // namespace snapmoth

int wmain(int argc, wchar_t** argv) {
    using namespace snapmoth;
    if (argc != 4) {
        std::fprintf(stderr, "usage: fuzz_cdib_win FOLDER MUTATIONS CORPUS_FOLDER\n");
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onCrash);
    const std::filesystem::path folder = argv[1];
    const int mutations = _wtoi(argv[2]);
    g_failurePath = (folder / L"failing-input.bmp").wstring();

    std::vector<std::filesystem::path> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(argv[3]))
        if (entry.is_regular_file()) corpus.push_back(entry.path());
    std::sort(corpus.begin(), corpus.end());
    if (corpus.empty()) {
        std::printf("FAIL: no corpus in %ls\n", argv[3]);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    Run run(folder);
    for (const auto& path : corpus) {
        const std::string name = path.filename().string();
        const Bytes seed = readFile(path);
        g_input = name;
        run.input(seed);
        Random random(hashOf(name));
        for (int m = 1; m <= mutations; ++m) {
            Bytes bytes = seed;
            g_input = name + " mutation " + std::to_string(m) + ":";
            const int steps = 1 + static_cast<int>(random.below(3));
            for (int s = 0; s < steps; ++s) {
                g_input += ' ';
                g_input += mutate(random, bytes);
            }
            run.input(bytes);
        }
    }
    for (const HugeFrame& frame : hugeFrames()) run.hugeInput(frame);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("inputs %d seeds %zu accepted %d refused %d huge %d accepted %d refused %d ms %lld\n", run.inputs(),
                corpus.size(), run.accepted(), run.refused(), run.huge(), run.hugeAccepted(), run.hugeRefused(),
                static_cast<long long>(ms.count()));
    return 0;
}
