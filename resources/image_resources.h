// The module's bitmaps and icons. Headless: a bitmap is its size and, for
// each image of the given width cut from it, the text a person's eye reads
// there; an icon is that text alone.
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

// The module's icons: what a person's eye reads in each.
struct IconResource {
    std::string name;
    std::string glyph;
};

// Null when the module has no such icon.
const IconResource* FindIconResource(const std::string& name);
