#pragma once
// Picture types, decided by the extension alone.
#include <string>

namespace tilora {

bool IsBitmapFile(const std::string& name);   // ".bmp"
bool IsPictureFile(const std::string& name);  // ".bmp", ".jpg" or ".jpeg"

}  // namespace tilora
