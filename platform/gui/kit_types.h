#pragma once
// Plain value types of the view kit: points, rectangles, colours, mouse and key codes.
//
// Coordinates are 32-bit pixels. A view's rectangle, the mouse points it receives and its drawing are
// in its parent container's coordinates (the draw context carries the offset to the back buffer).

#include <cstdint>

struct CPoint {
    int32_t x = 0;
    int32_t y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(int32_t px, int32_t py) : x(px), y(py) {}

    CPoint& offset(int32_t dx, int32_t dy) {
        x += dx;
        y += dy;
        return *this;
    }
    constexpr bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const CPoint& o) const { return !(*this == o); }
};

// (left, top, right, bottom); right and bottom are exclusive. Empty and inverted rectangles
// (right <= left or bottom <= top) are legal: they contain no point and draw nothing.
struct CRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    // May be negative for an inverted rectangle.
    constexpr int32_t getWidth() const { return right - left; }
    constexpr int32_t getHeight() const { return bottom - top; }
    constexpr CPoint getTopLeft() const { return CPoint(left, top); }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    // left <= x < right and top <= y < bottom.
    constexpr bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }

    CRect& offset(int32_t dx, int32_t dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // Moves the edges inwards by dx and dy (outwards for negative values).
    CRect& inset(int32_t dx, int32_t dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    // Keeps the size, puts the top-left corner at (x, y).
    CRect& moveTo(int32_t x, int32_t y) {
        right += x - left;
        bottom += y - top;
        left = x;
        top = y;
        return *this;
    }
    CRect& setWidth(int32_t w) {
        right = left + w;
        return *this;
    }
    CRect& setHeight(int32_t h) {
        bottom = top + h;
        return *this;
    }
    // The common part of both; an empty rectangle when they do not overlap (either may be empty).
    CRect intersection(const CRect& o) const;
    // True when the common part is not empty.
    bool intersects(const CRect& o) const { return !intersection(o).isEmpty(); }
    // The smallest rectangle holding both; an empty operand is ignored (both empty: an empty result).
    CRect united(const CRect& o) const;

    constexpr bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(const CRect& o) const { return !(*this == o); }
};

// A kit colour: the bytes red, green, blue, alpha in this order, i.e. one little-endian 32-bit int with
// red in the lowest byte. (A PixelImage pixel is 0xAARRGGBB instead: see toPixel / fromPixel.)
struct CColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;

    constexpr CColor() = default;
    constexpr CColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : red(r), green(g), blue(b), alpha(a) {}

    // The colour as the little-endian int32 (red lowest) and back.
    constexpr uint32_t toInt() const {
        return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) |
               (static_cast<uint32_t>(blue) << 16) | (static_cast<uint32_t>(alpha) << 24);
    }
    static constexpr CColor fromInt(uint32_t v) {
        return CColor(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24));
    }
    // The colour as a PixelImage pixel 0xAARRGGBB and back.
    constexpr uint32_t toPixel() const {
        return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(red) << 16) |
               (static_cast<uint32_t>(green) << 8) | static_cast<uint32_t>(blue);
    }
    static constexpr CColor fromPixel(uint32_t p) {
        return CColor(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                      static_cast<uint8_t>(p >> 24));
    }
    constexpr bool operator==(const CColor& o) const { return toInt() == o.toInt(); }
    constexpr bool operator!=(const CColor& o) const { return !(*this == o); }
};
static_assert(sizeof(CColor) == 4, "a kit colour is four bytes");

constexpr CColor kBlackCColor(0, 0, 0, 255);
constexpr CColor kWhiteCColor(255, 255, 255, 255);
constexpr CColor kGreyCColor(127, 127, 127, 255);
constexpr CColor kRedCColor(255, 0, 0, 255);
constexpr CColor kGreenCColor(0, 255, 0, 255);
constexpr CColor kBlueCColor(0, 0, 255, 255);
constexpr CColor kTransparentCColor(0, 0, 0, 0);

// Mouse button bits as the views receive them.
enum : int32_t {
    kLButton = 2,
    kRButton = 8,
    kControl = 32,  // the control key was held
};

// What a mouse handler answers.
enum : int32_t {
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
};

// Horizontal alignment of drawString.
enum CHoriTxtAlign : int32_t {
    kLeftText = 0,
    kCenterText = 1,
    kRightText = 2,
};

// How drawRect paints.
enum CDrawStyle : int32_t {
    kDrawStroked = 0,         // a 1-pixel frame on the rectangle's outermost pixels
    kDrawFilled = 1,          // every pixel of columns left..right-1, rows top..bottom-1
    kDrawFilledAndStroked = 2 // filled with the fill colour, then framed with the frame colour
};

// The kit font's sizes (one face: DejaVu Sans, rasterised into the module at build time).
enum CFontId : int32_t {
    kNormalFont = 0,       // fits 11-pixel fields
    kNormalFontSmall = 1,  // smaller, for tight fields
    kNormalFontBig = 2,    // messages and titles
};

// A key as the window system delivers it to the focused view (the text field). character is the
// printable ASCII character (32..126), or 0 when virt names a special key.
enum KitVirtualKey : int32_t {
    kKitKeyNone = 0,
    kKitKeyBack = 1,
    kKitKeyReturn = 2,  // Return and the keypad's Enter
    kKitKeyEscape = 3,
    kKitKeyLeft = 4,
    kKitKeyRight = 5,
    kKitKeyHome = 6,
    kKitKeyEnd = 7,
    kKitKeyDelete = 8,
    kKitKeyTab = 9,
    kKitKeyUp = 10,
    kKitKeyDown = 11,
};

struct KitKey {
    int32_t character = 0;
    KitVirtualKey virt = kKitKeyNone;
    int32_t modifiers = 0;  // kControl when the control key was held

    static KitKey fromChar(char c) {
        KitKey k;
        k.character = static_cast<unsigned char>(c);
        return k;
    }
    static KitKey fromVirtual(KitVirtualKey v) {
        KitKey k;
        k.virt = v;
        return k;
    }
};
