#pragma once
// Picture types, decided by the extension alone.
#include <string>

namespace tilora {

bool IsBitmapFile(const std::string& name);   // ".bmp"
bool IsPictureFile(const std::string& name);  // ".bmp", ".jpg" or ".jpeg": the window's picture files
// ".png": a picture file for tilora-cli only; the window's rule above does
// not change with it.
bool IsPngFile(const std::string& name);

}  // namespace tilora
