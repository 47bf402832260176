#pragma once
// The PC console on a real terminal, through ncurses: the screen model drawn
// with code page 437 shown as Unicode, the PC's colours and blinking, keys
// turned into the PC's key codes, tones on the sound card or the bell. The
// terminal is given back as it was at every end: the destructor, and Ctrl+C,
// SIGTERM, SIGHUP and SIGQUIT, which end the program with status 128 + signal.
#include <memory>
#include <string>

#include "platform/console_backend.h"

namespace sim {
class Bench;
}

namespace platform {

class TerminalConsole : public ConsoleBackend {
 public:
  // The program's own terminal: standard input and output, the type from TERM.
  TerminalConsole();
  // A terminal on other descriptors (a pseudo-terminal); `type` as in TERM,
  // empty for TERM's value. One at a time. Throws std::runtime_error when the
  // terminal cannot be used.
  TerminalConsole(int in_fd, int out_fd, const std::string& type = "", bool use_sound_card = true);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // A line of UTF-8 text shown under the PC's screen when the terminal has a
  // row to spare.
  void SetNote(const std::string& utf8);

  // Shows the front panel of the simulated oscilloscope at the bench's
  // operated address with the PC's screen (beside it, under it or in turns,
  // as the terminal's size allows) and gives F1 to F5 (the bezel buttons),
  // F6 (MENU OFF) and F7 (switch the view) to the panel, never to the
  // program. The bench runs in real time and outlives the console; the
  // console waits its waits, taking the person's keys meanwhile. Nothing
  // happens when no oscilloscope is there.
  void AttachPanel(sim::Bench& bench);
  // The front panel alone, for a bench whose program runs elsewhere
  // (k9xx-sim serving it over the LAN): the panel centred, the note under
  // it, F1 to F6 as with AttachPanel; other keys have no one to go to and
  // are dropped. The caller's own wait watches InputDescriptor() and calls
  // TakePanelKeys when it is readable or a signal cut the wait short (a
  // resize comes so).
  void AttachPanelAlone(sim::Bench& bench);
  int InputDescriptor() const;
  // Takes the keys waiting at the terminal; false once its input has closed.
  bool TakePanelKeys();

  void Show(const Screen& screen) override;
  std::string PollKey() override;
  std::string WaitKey(double limit) override;
  void Tone(double hz, double seconds) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
