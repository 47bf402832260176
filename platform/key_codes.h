#pragma once
// The PC keyboard's codes as ReadKey gives them: one character for an
// ordinary key; for an extended key, NUL and then its scan code.

namespace platform {

inline constexpr char kBackspace = 8;
inline constexpr char kTab = 9;
inline constexpr char kCtrlL = 12;
inline constexpr char kEnter = 13;
inline constexpr char kEscape = 27;

// Scan codes of extended keys.
inline constexpr char kHome = 71;
inline constexpr char kLeft = 75;
inline constexpr char kRight = 77;
inline constexpr char kEnd = 79;
inline constexpr char kInsert = 82;
inline constexpr char kDelete = 83;

// The screen's control character that moves the cursor one column left.
inline constexpr char kCursorLeft = 29;

}  // namespace platform
