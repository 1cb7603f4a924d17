#include "files/TiloraUnit.h"

#include "files/KestUnit.h"

namespace tilora {

bool IsBitmapFile(const std::string& name) { return EqualNoCase(ExtractFileExt(name), ".bmp"); }

bool IsPictureFile(const std::string& name) {
    const std::string ext = ExtractFileExt(name);
    return EqualNoCase(ext, ".bmp") || EqualNoCase(ext, ".jpg") || EqualNoCase(ext, ".jpeg");
}

bool IsPngFile(const std::string& name) { return EqualNoCase(ExtractFileExt(name), ".png"); }

}  // namespace tilora
