#pragma once
// The dialogue with the operator at the oscilloscope: message commands,
// bezel presses and their event values, the progress bar, and the texts of
// readings and verdicts.
#include <cstdint>
#include <optional>
#include <string>

namespace checkout {

// Sends one command text to the oscilloscope.
void Send(const std::string& command);
// Sends a message command: `prefix` ("MESS 9:", "MESS CLR,16:"), then the text in quotes.
void Message(const std::string& prefix, const std::string& text);
// Sends a query and gives the reply ("" when none came); a failed read
// also shows the query on the PC screen.
std::string Ask(const std::string& query);
// Sends a query and reads its reply, without that extra line.
std::string ReadReply(const std::string& query);

// The overall verdict of a check: `prefix`, then in quotes `text` and the
// verdict word of `fail`; ";BELL" after it when the check failed.
void Verdict(const std::string& prefix, const std::string& text, float fail);

// Drains the oscilloscope's old status bytes, then waits for its next
// service request. After kPollsAtOnce polls in a row that find a status
// byte other than 0 or 16, each further poll waits kStuckPollPause first.
void WaitBezel();
inline constexpr int kPollsAtOnce = 10;
inline constexpr double kStuckPollPause = 0.05;
// Waits for the oscilloscope's next service request (any bezel button goes
// on), without the polling of WaitBezel and without reading the event.
void WaitPress();
// Asks "EVE?"; `value` = the event code minus 449 (1 to 5: the bezel
// buttons from the left; -449 when the reply holds no number).
void ReadEvent(int16_t& value);
// For as long as it lives, the terminal beside the PC's screen says what the
// program waits for at the instrument and how long it takes ("self
// calibration: 6 s of 10"); nothing goes to the bus or to either screen.
class WaitNote {
 public:
  WaitNote(const std::string& what, double seconds);
  ~WaitNote();
  WaitNote(const WaitNote&) = delete;
  WaitNote& operator=(const WaitNote&) = delete;
};
// A bar on message line `line` that grows by one mark a second for `seconds` seconds.
void ShowProgressBar(int16_t seconds, int16_t indent, int16_t line, const std::string& text);
// `value` with w integer places and d decimals for a `format` of w.d
// (negative: cut instead of rounded). Leaves the rounded magnitude in `value`
// and |format| in `format`; gives the plain number text when it is too wide.
std::string FormatReading(float& value, float& format);
// "\f\a\i\l" for a flag above 0, else "PASS".
std::string PassFail(float flag);
// Plain words in the oscilloscope's small letters: each character after a
// backslash ("chA" gives "\c\h\A"), a blank as "\0" and "/" as "\?".
std::string SmallLetters(const std::string& words);

// A number text without its leading blank (" 5" gives "5"; "-3.9" stays),
// as numbers stand inside commands and message texts.
std::string Digits(const std::string& number_text);
// The same for the text of a single-precision value, or of a 16-bit integer.
std::string Digits(float value);
std::string Digits(int16_t value);

// A measured reply as a number; nothing when the reply holds no number or
// one beyond single range, which is a failed measurement.
std::optional<double> ReadingOf(const std::string& reply);

}  // namespace checkout
