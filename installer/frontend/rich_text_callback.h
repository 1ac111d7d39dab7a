#pragma once
// The events through which a text converter writes into a rich-text control:
// text runs and the formatting changes between them.

class RichTextCallback {
 public:
  virtual ~RichTextCallback() = default;
  // A run of plain UTF-8 text.
  virtual void text(const char* utf8) = 0;
  // The end of a paragraph.
  virtual void paragraph() = 0;
  // kind 0 bold, 1 italic, 2 underline.
  virtual void style(int kind, bool on) = 0;
  // 0: the control's default size.
  virtual void fontSize(int points) = 0;
  // 0 left, 1 centred, 2 right, 3 justified.
  virtual void alignment(int kind) = 0;
  // Back to plain paragraph formatting.
  virtual void reset() = 0;
  virtual void leftIndent(int tenthsOfMillimetre) = 0;
  // The end of the document.
  virtual void finish() = 0;
};
