// Controls beyond the classic set: an image the dialog paints pixel by pixel
// (noise maps and the like) and a read-only text of coloured runs. Like every
// control they change on the GUI thread only and tell the renderer what
// changed; mouse events come from the user through Form::UserMovesMouse and
// Form::UserClicksAt.
#pragma once

#include <string>
#include <vector>

#include "ui/control.h"

namespace ui {

// A pixel buffer, row by row from the top-left, one COLORREF per pixel. The
// renderer shows it scaled to the control and reports the mouse in image
// pixels (EventPoint). Pixel writes are cheap and silent: call Update once a
// picture is complete.
class ImageControl : public Control {
 public:
  ImageControl(std::string name, int id);

  // New size, every pixel `fill`; tells the renderer.
  void Resize(int width, int height, COLORREF fill = Rgb(0, 0, 0));
  // Replaces the picture; false (nothing changed) when the sizes do not agree.
  bool SetPixels(int width, int height, std::vector<COLORREF> pixels);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Outside the image: ignored, and kNoColor read back.
  void SetPixel(int x, int y, COLORREF color);
  COLORREF Pixel(int x, int y) const;
  const std::vector<COLORREF>& Pixels() const { return pixels_; }
  // Shows the pixels written since the last update.
  void Update() { Notify(Aspect::Image); }
  bool Contains(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<COLORREF> pixels_;
};

struct TextRun {
  std::string text;
  COLORREF color = kNoColor;  // kNoColor: the control's text colour
  bool bold = false;
  bool operator==(const TextRun&) const = default;
};

// Read-only text made of coloured runs; Text() is the runs' texts joined.
class RichText : public Control {
 public:
  RichText(std::string name, int id);

  // Adds a run at the end (the renderer appends it and keeps the end in view).
  void AppendRun(const std::string& text, COLORREF color = kNoColor, bool bold = false);
  void Clear();
  const std::vector<TextRun>& Runs() const { return runs_; }
  // The whole text as one run in the control's colour.
  void SetText(const std::string& text) override;

 private:
  std::vector<TextRun> runs_;
};

}  // namespace ui
