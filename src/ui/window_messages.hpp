#pragma once
// The message numbers of our window system. A window procedure receives these
// beside the kit's own messages (963, 20822, 20823, 20827) and the menu
// commands; the numbers keep the values the program was written against, so
// the kit's numbers never collide with them.
#include <cstdint>

namespace quavette::ui {

inline constexpr std::uint32_t WM_CREATE = 0x0001;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SIZE = 0x0005;  // lParam: width low word, height high word
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;    // wParam: kCloseBySignal or 0
inline constexpr std::uint32_t WM_QUIT = 0x0012;     // wParam: the exit code; ends the loop
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;  // wParam: the key
inline constexpr std::uint32_t WM_COMMAND = 0x0111;  // wParam: command or control number
inline constexpr std::uint32_t WM_TIMER = 0x0113;    // the window's timer (WindowSystem::setTimer)
inline constexpr std::uint32_t WM_INITDIALOG = 0x0110;
inline constexpr std::uint32_t WM_ENTERIDLE = 0x0121;  // wParam: what is idle

// WM_CLOSE's wParam when a stop signal (SIGINT, SIGTERM) pressed the close
// box: nobody is there to answer a question.
inline constexpr std::uint32_t kCloseBySignal = 1;

// WM_ENTERIDLE's wParam while a menu is open.
inline constexpr std::uint32_t MSGF_MENU = 2;

// Keys (WM_KEYDOWN's wParam).
inline constexpr std::uint32_t VK_RETURN = 0x0D;
inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
inline constexpr std::uint32_t VK_F1 = 0x70;

// Dialog push buttons that Return and Escape press.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline std::int64_t sizeParam(int width, int height) {
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(height) & 0xFFFFu) << 16 |
                                   (static_cast<std::uint32_t>(width) & 0xFFFFu));
}
inline int lowWord(std::int64_t lParam) {
  return static_cast<int>(lParam & 0xFFFF);
}
inline int highWord(std::int64_t lParam) {
  return static_cast<int>((lParam >> 16) & 0xFFFF);
}

}  // namespace quavette::ui
