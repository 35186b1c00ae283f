// The bitmap file loader: reads a BMP file into the two blocks the AVI library takes, the
// stream format (information header and colour table) and one frame's raw pixel bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace snapmoth {

// A file opened for reading. Closed when the object goes away.
class DibOpenFile {
public:
    virtual ~DibOpenFile() = default;
    // The length of the open file in bytes.
    virtual std::uint64_t size() const = 0;
    // Fills all of bytes from the offset; false (with the system's description of the error in
    // errorText) when that fails or the file ends first.
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> bytes, std::wstring& errorText) = 0;
};

struct DibOpenResult {
    std::unique_ptr<DibOpenFile> file;  // null when the file could not be opened
    bool locked = false;                // reading is denied: held by another program, or no access
    std::wstring errorText;             // for any other failure, the system's description of it
};

// The file system as the loader sees it.
class DibFileSystem {
public:
    // The length of the named file; nothing when it cannot be found or measured.
    virtual std::optional<std::uint64_t> fileLength(const std::wstring& path) = 0;
    virtual DibOpenResult openForReading(const std::wstring& path) = 0;

protected:
    ~DibFileSystem() = default;
};

// Where the loader's reports go; the program shows each in a modal message box with its title.
class DibMessages {
public:
    enum class Icon { Critical, Information };
    virtual void show(std::wstring_view text, Icon icon) = 0;

protected:
    ~DibMessages() = default;
};

// The 14-byte file header, each field as the signed integer of its width.
struct DibFileHeader {
    std::int16_t bfType = 0;
    std::int32_t bfSize = 0;
    std::int16_t bfReserved1 = 0;
    std::int16_t bfReserved2 = 0;
    std::int32_t bfOffBits = 0;
};

// The 40-byte information header at file offset 14, read as 40 bytes whatever biSize says.
struct DibInfoHeader {
    std::int32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::int16_t biPlanes = 0;
    std::int16_t biBitCount = 0;
    std::int32_t biCompression = 0;
    std::int32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::int32_t biClrUsed = 0;
    std::int32_t biClrImportant = 0;
};

// The report on a file that holds no bitmap the loader takes: "File is not a supported bitmap
// format:" and its name. The encoder gives it too for a frame GDI cannot stretch.
std::wstring DamagedFrameText(const std::wstring& filename);

// One object serves a whole encoding: every frame is loaded into it in turn, and its buffers are
// kept from one load to the next.
//
// A load succeeds only for a file that starts with "BM" and whose headers describe a bitmap GDI
// can draw from the bytes loaded, nothing more: the frame files lie in the temporary folder where
// anyone may replace them, and the information block goes to StretchDIBits as the loader hands
// it out. So:
// - the information block (offset 14 up to bfOffBits) lies inside the file, takes at most 64 KiB
//   (it becomes the video's format, and no format is larger) and holds the information header,
//   biSize bytes, at least 40;
// - width and |height| are 1 to 32768 (a negative height means rows top-down), at most 2^26
//   pixels together (8192 x 8192: more than any screen, and what a 32-bit process can hold and
//   stretch beside the rest of an encoding), planes 1, and the bit count 1, 4, 8, 16, 24 or 32;
// - the pixels are uncompressed: BI_RGB, or BI_BITFIELDS at 16 or 32 bits with the three colour
//   masks in the block (right after a 40-byte header, inside a larger one). The recorder writes
//   BI_RGB frames only, so run-length encoded ones are refused rather than handed to a decoder;
// - the colour table, biClrUsed entries (2^bitCount when 0 up to 8 bits), holds at most
//   2^bitCount entries and fits the block after the header (and the masks); a header naming a
//   colour profile (BITMAPV5HEADER) is refused;
// - the rows are each padded to 4 bytes; biSizeImage is 0 or at least their size, and the size it
//   declares lies inside the file.
// Memory that cannot be had for a frame that passes makes it refused as well.
// Only the rows are loaded: biSizeImage, in InfoHeader and in the block alike, becomes their
// size, which SizeImage() reports. Everything else comes as the file has it.
//
// A successful load replaces every member. A failed load leaves them as they were, except that
// once the file header has been read (the file is not "BM", or its headers are refused, or a
// later read fails) FileHeader already holds the new file's header. Before the first successful
// load PointerToBits and PointerToBitmapInfo are null and SizeBitmapInfo is 0.
class cDib {
public:
    // Where a load's pixels go. By default into a buffer of their own, swapped in when the load
    // succeeds: a failed load leaves the previous frame whole, at the cost of two frames' memory.
    // InPlace reads pixels as many as the previous frame's over them, in one frame's memory: a
    // load that fails while reading them leaves that frame's headers with pixels partly the new
    // file's (for a caller that never uses the object after a failed load).
    enum class Pixels { KeptOnFailure, InPlace };

    cDib(DibFileSystem& files, DibMessages& messages, Pixels pixels = Pixels::KeptOnFailure)
        : files_(files), messages_(messages), pixels_(pixels) {}
    cDib(const cDib&) = delete;
    cDib& operator=(const cDib&) = delete;

    // True when the file was loaded; every failure has been reported when it returns false.
    bool CreateFromFile(const std::wstring& filename);

    std::int32_t BitCount() const { return InfoHeader.biBitCount; }
    std::int32_t Height() const { return InfoHeader.biHeight; }
    std::int32_t Width() const { return InfoHeader.biWidth; }
    std::int32_t Compression() const { return InfoHeader.biCompression; }
    std::int32_t SizeInfoHeader() const { return InfoHeader.biSize; }
    std::int32_t SizeImage() const { return InfoHeader.biSizeImage; }
    std::int32_t Planes() const { return InfoHeader.biPlanes; }
    std::int32_t ClrImportant() const { return InfoHeader.biClrImportant; }
    std::int32_t ClrUsed() const { return InfoHeader.biClrUsed; }
    std::int32_t XPPM() const { return InfoHeader.biXPelsPerMeter; }
    std::int32_t YPPM() const { return InfoHeader.biYPelsPerMeter; }
    std::int32_t FileType() const { return FileHeader.bfType; }
    // The declared size of the whole file, despite the name.
    std::int32_t SizeFileHeader() const { return FileHeader.bfSize; }
    std::int32_t BitOffset() const { return FileHeader.bfOffBits; }
    // Valid until the next load or the object's end; owned by the object. The information block
    // is the file's, with biSizeImage as SizeImage() reports it: the header the checks passed.
    const std::uint8_t* PointerToBits() const { return PixelBytes.data(); }
    const std::uint8_t* PointerToBitmapInfo() const { return InfoBlock.data(); }
    std::int32_t SizeBitmapInfo() const { return static_cast<std::int32_t>(InfoBlock.size()); }

private:
    bool FileExists(const std::wstring& path);
    bool read(DibOpenFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes);
    void reportUnsupported(const std::wstring& filename);
    bool allocate(std::vector<std::uint8_t>& buffer, std::uint64_t bytes, const std::wstring& filename);

    DibFileSystem& files_;
    DibMessages& messages_;
    const Pixels pixels_;

    DibFileHeader FileHeader;
    DibInfoHeader InfoHeader;
    std::vector<std::uint8_t> InfoBlock;
    std::vector<std::uint8_t> PixelBytes;
    // A load reads into these and swaps them in only when it succeeds, so a failure keeps the
    // previous frame and a run of equal frames allocates nothing after the second (the pixels
    // go straight into PixelBytes instead when loaded in place and as many as before).
    std::vector<std::uint8_t> nextInfoBlock_;
    std::vector<std::uint8_t> nextPixelBytes_;
};

}  // namespace snapmoth
