// The module's bitmaps, icons and tool bars. Headless: a bitmap is its size
// and, for each image of the given width cut from it, the text a person's
// eye reads there; an icon is that text alone; a tool bar is its buttons'
// commands.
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

// A tool bar's buttons in order: their command ids, 0 a separator.
struct ToolBarResource {
    unsigned id;
    std::vector<unsigned> buttons;
};

// Null when the module has no such tool bar.
const ToolBarResource* FindToolBarResource(unsigned id);
