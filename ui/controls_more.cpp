/*
 * Keeps the state of two controls, a pixel picture and a text of runs, and reports changes to the
 * observer. The picture's width, height and buffer size change together, so Contains alone can
 * guard the indexing. The runs and the joined string are updated as a pair before the observer
 * hears of it.
 */
#include "ui/controls_more.h"

#include <utility>

namespace ui {

// ---- ImageControl -----------------------------------------------------------

ImageControl::ImageControl(std::string name, int id) : Control(ControlKind::Image, std::move(name), id) {}

void ImageControl::Resize(int width, int height, COLORREF fill) {
  width_ = width < 0 ? 0 : width;
  height_ = height < 0 ? 0 : height;
  // The factors are widened first so that the product is not computed in int.
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
  Notify(Aspect::Image);
}

bool ImageControl::SetPixels(int width, int height, std::vector<COLORREF> pixels) {
  if (width < 0 || height < 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return false;
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  Notify(Aspect::Image);
  return true;
}

void ImageControl::SetPixel(int x, int y, COLORREF color) {
  if (!Contains({x, y})) return;
  // Rows lie one after another: in a picture 4 wide, pixel (1, 2) is at 2 * 4 + 1 = 9.
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = color;
}

COLORREF ImageControl::Pixel(int x, int y) const {
  if (!Contains({x, y})) return kNoColor;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

// ---- RichText -----------------------------------------------------------------

RichText::RichText(std::string name, int id) : Control(ControlKind::RichText, std::move(name), id) {
  SetReadOnly(true);
}

void RichText::AppendRun(const std::string& text, COLORREF color, bool bold) {
  if (text.empty()) return;
  runs_.push_back({text, color, bold});
  // SetText would drop the earlier runs, so the joined text is stored directly and one notice
  // follows.
  SetTextSilently(Text() + text);
  NotifyAt(Aspect::Text, {ItemChange::Inserted, static_cast<int>(runs_.size()) - 1});
}

void RichText::Clear() {
  if (runs_.empty()) return;
  runs_.clear();
  SetTextSilently({});
  NotifyAt(Aspect::Text, {ItemChange::Reset});
}

void RichText::SetText(const std::string& text) {
  runs_.clear();
  if (!text.empty()) runs_.push_back({text, kNoColor, false});
  SetTextSilently(text);
  NotifyAt(Aspect::Text, {ItemChange::Reset});
}

}  // namespace ui
