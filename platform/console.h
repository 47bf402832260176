#pragma once
// The PC text console: a 25 x 80 colour screen in code page 437, the
// keyboard, the speaker, pauses, the command line and the end of the program.
// Plain routines over the backend chosen at start-up. Texts are code page 437.
#include <cstdint>
#include <string>

#include "platform/console_backend.h"
#include "platform/end_program.h"
#include "platform/screen.h"

namespace platform {

void SetConsoleBackend(ConsoleBackend* backend);
// The screen model, for the backends and for tests.
Screen& CurrentScreen();
// A new blank screen in colour 7 on 0, for a fresh run or test.
void ResetScreen();

void PrintText(const std::string& text, bool newline = true);
// A blank (or "-"), the digits, one blank.
void PrintNumber(int16_t number, bool newline = true);
// The number right-aligned in two places with a blank on each side (" ## ").
void PrintUsing(int16_t number);
void SetColor(int fore);
void SetColor(int fore, int back);
void Locate(int row, int column);
int CursorRow();
int CursorColumn();
void ClearScreen();
void SetTextViewport(int top, int bottom);
void SetTextViewport();

// "" when no key is waiting, else the key (consumed).
std::string ReadKey();
// Blocks until a key arrives; nothing spins.
std::string WaitKey();
// Prints the prompt and returns the line typed up to Enter.
std::string ReadLine(const std::string& prompt);
// Returns after `seconds` seconds, or at once when a key is pressed (the key is taken).
void Sleep(double seconds);
// `ticks` of the PC's clock, 18.2 a second; tones play one after another.
void Sound(double hz, double ticks);

// Work in progress beside the PC's screen (a terminal's line under it); ""
// when done. The PC's screen itself does not change.
void ShowProgress(const std::string& cp437);

// The program waits at the instrument now (see ConsoleBackend::AtInstrument).
void AtInstrument();
// What the program waits for at the instrument and about how long it takes,
// beside the PC's screen; "" when the wait is over. ASCII.
void ShowWaitNote(const std::string& what, double seconds);

// Set by the entry point from the program's arguments.
void SetCommandLine(const std::string& text);
// The text after the program's name, in upper case, leading blanks removed.
std::string CommandLine();

}  // namespace platform
