#pragma once
// Scroll areas that do not scroll: inside a page that scrolls as a whole,
// a panel's own scroll areas would nest a second, smaller scroll inside the
// first. Each scroll area below a root is made as tall as its content while
// it shows (a hidden one, another tab's page, takes no height), so that the
// panel takes its content's height and the page around it scrolls.

class QWidget;

void growScrollAreasToContent(QWidget& root);
