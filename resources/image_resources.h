// The module's bitmaps. Headless: a bitmap is its size and, for each image
// of the given width cut from it, the text a person's eye reads there.
#pragma once

#include <string>
#include <vector>

struct BitmapResource {
    std::string name;
    int width, height, bitsPerPixel;
    int imageWidth;                   // the strip's images, left to right
    std::vector<std::string> glyphs;  // one per image; blanks are spaces
};

// Null when the module has no such bitmap.
const BitmapResource* FindBitmapResource(const std::string& name);
