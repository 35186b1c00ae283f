#include "record/frame_rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace snapmoth {
namespace {

TEST(PackRowsTo24Bits, KeepsBlueGreenRedOfEveryPixelAndZeroesThePadding) {
    const struct {
        std::size_t width, rows, fromStride, toStride;
    } cases[] = {
        {1, 3, 4, 4},     {2, 2, 8, 8},      {3, 2, 12, 12},   {4, 2, 16, 12},
        {5, 3, 20, 16},   {7, 1, 28, 24},    {8, 2, 32, 24},   {301, 3, 1204, 904},
        {4, 2, 24, 16},  // rows of the grab with room after them, rows of the file with more padding
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels, " << c.rows << " rows");
        std::vector<std::uint8_t> from(c.fromStride * c.rows);
        for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::vector<std::uint8_t> to(c.toStride * c.rows + 1, 0xAA);  // one byte past the last row
        PackRowsTo24Bits(from.data(), c.fromStride, to.data(), c.toStride, c.width, c.rows);
        for (std::size_t row = 0; row < c.rows; ++row) {
            for (std::size_t x = 0; x < c.width; ++x) {
                for (std::size_t k = 0; k < 3; ++k) {
                    ASSERT_EQ(to[row * c.toStride + 3 * x + k], from[row * c.fromStride + 4 * x + k])
                        << "row " << row << " pixel " << x << " byte " << k;
                }
            }
            for (std::size_t pad = 3 * c.width; pad < c.toStride; ++pad)
                ASSERT_EQ(to[row * c.toStride + pad], 0) << "row " << row << " padding byte " << pad;
        }
        EXPECT_EQ(to.back(), 0xAA) << "written past the last row";
    }
}

}  // namespace
}  // namespace snapmoth
