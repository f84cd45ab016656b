#pragma once
// The client's one look: the CJK font the set-up installs at the normal body
// size, for the program, its tests and its screenshots alike.

class QApplication;

namespace kaldra::gui {

inline constexpr const char* kClientFontFamily = "WenQuanYi Micro Hei";
inline constexpr int kClientFontPointSize = 9;

void ApplyClientStyle(QApplication& app);

}  // namespace kaldra::gui
