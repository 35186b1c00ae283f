#include "capture/image_file.h"

#include <iterator>

namespace snapmoth {

ImageFileType ImageFileTypeOf(std::int16_t imageFormat) {
    constexpr ImageFileType kTypes[] = {ImageFileType::Bmp,   ImageFileType::Png, ImageFileType::Jpeg,
                                        ImageFileType::Pcx,   ImageFileType::Targa, ImageFileType::Gif,
                                        ImageFileType::Tiff};
    if (imageFormat < 0 || imageFormat >= static_cast<std::int16_t>(std::size(kTypes))) return ImageFileType::Bmp;
    return kTypes[imageFormat];
}

}  // namespace snapmoth
