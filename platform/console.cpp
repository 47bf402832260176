/*
 * Runs the PC console over one shared screen model and an optional backend. Output changes the
 * model first, then tells the backend and has it redraw; key reads redraw before they ask for a
 * key. With no backend, text still lands in the model, pauses and tones pass time on the current
 * clock, and ReadKey finds nothing. WaitKey and ReadLine need a backend, set beforehand.
 */
#include "platform/console.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace platform {

namespace {

Screen screen;
ConsoleBackend* backend = nullptr;
std::string command_line;

void Show() {
  if (backend) backend->Show(screen);
}

}  // namespace

void SetConsoleBackend(ConsoleBackend* b) { backend = b; }
Screen& CurrentScreen() { return screen; }
void ResetScreen() { screen = Screen(); }

void PrintText(const std::string& text, bool newline) {
  screen.Write(text);
  if (newline) screen.NewLine();
  if (backend) backend->Wrote(newline ? text + "\n" : text);
  Show();
}

void PrintNumber(int16_t number, bool newline) {
  // Widened to int because -32768 has no positive int16_t; 5 gives " 5 " and -5 gives "-5 ".
  std::string text = (number < 0 ? "-" : " ") + std::to_string(std::abs(static_cast<int>(number))) + " ";
  PrintText(text, newline);
}

void PrintUsing(int16_t number) {
  char text[16];
  std::snprintf(text, sizeof text, " %2d ", static_cast<int>(number));
  PrintText(text, false);
}

void SetColor(int fore) { screen.SetForeground(fore); }
void SetColor(int fore, int back) { screen.SetColor(fore, back); }

void Locate(int row, int column) {
  screen.Locate(row, column);
  if (backend) backend->Moved();
  Show();
}

int CursorRow() { return screen.Row(); }
int CursorColumn() { return screen.Column(); }

void ClearScreen() {
  screen.Clear();
  if (backend) backend->Moved();
  Show();
}

void SetTextViewport(int top, int bottom) {
  screen.SetViewport(top, bottom);
  if (backend) backend->Moved();
  Show();
}

void SetTextViewport() { SetTextViewport(1, kRows); }

std::string ReadKey() {
  Show();
  return backend ? backend->PollKey() : "";
}

std::string WaitKey() {
  Show();
  // Without a keyboard no key can ever come: the program cannot go on.
  if (!backend) EndProgram(3, "waiting for a key, but there is no keyboard");
  return backend->WaitKey(-1);
}

std::string ReadLine(const std::string& prompt) {
  PrintText(prompt, false);
  std::string line;
  for (;;) {
    std::string key = WaitKey();
    // Extended keys arrive as two characters, 0 and a scan code, and are no part of the line.
    if (key.size() != 1) continue;
    char c = key[0];
    if (c == 13) {
      PrintText("", true);
      return line;
    }
    if (c == 8) {
      if (!line.empty()) {
        line.pop_back();
        PrintText("\x1d \x1d", false);
      }
      continue;
    }
    // Where char is signed, codes from 128 up are negative; without the cast, letters such as å
    // would be dropped as control characters.
    if (static_cast<uint8_t>(c) < 32) continue;
    line += c;
    PrintText(key, false);
  }
}

void Sleep(double seconds) {
  Show();
  // Written as a negation so that NaN returns at once too, as zero and negative times do.
  if (!(seconds > 0)) return;
  if (backend) {
    backend->WaitKey(seconds);
  } else {
    CurrentClock().Pass(seconds);
  }
}

void Sound(double hz, double ticks) {
  if (!(ticks > 0)) return;
  // For example, 9.1 ticks last half a second.
  double seconds = ticks / 18.2;
  if (backend) {
    backend->Tone(hz, seconds);
  } else {
    CurrentClock().Pass(seconds);
  }
}

void AtInstrument() {
  if (backend) backend->AtInstrument();
}

void ShowWaitNote(const std::string& what, double seconds) {
  if (backend) backend->WaitNote(what, seconds);
}

void ShowProgress(const std::string& cp437) {
  if (backend) backend->Progress(cp437);
}

void SetCommandLine(const std::string& text) {
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // For text of blanks alone the search gives npos, and the erase then empties the string.
  upper.erase(0, upper.find_first_not_of(' '));
  command_line = upper;
}

std::string CommandLine() { return command_line; }

// Leaves by exception, so callers such as WaitKey rely on it not returning: the next line there
// uses the backend.
void EndProgram(int status, const std::string& reason) { throw ProgramEnded{status, reason}; }

}  // namespace platform
