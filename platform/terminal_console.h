#pragma once
// The PC console on a real terminal, through ncurses: the screen model drawn
// with code page 437 shown as Unicode, the PC's colours and blinking, keys
// turned into the PC's key codes, tones on the sound card or the bell. The
// terminal is given back as it was at every end: the destructor, and Ctrl+C,
// SIGTERM, SIGHUP and SIGQUIT, which end the program with status 128 + signal.
#include <functional>
#include <memory>
#include <string>

#include "platform/console_backend.h"
#include "platform/side_panel.h"

namespace platform {

class TerminalConsole : public ConsoleBackend {
 public:
  // The program's own terminal: standard input and output, the type from TERM.
  TerminalConsole();
  // A terminal on other descriptors (a pseudo-terminal); `type` as in TERM,
  // empty for TERM's value. One at a time. Throws platform::Problem when the
  // terminal cannot be used.
  TerminalConsole(int in_fd, int out_fd, const std::string& type = "", bool use_sound_card = true);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // A line of UTF-8 text shown under the PC's screen when the terminal has a
  // row to spare.
  void SetNote(const std::string& utf8);
  // A note that may change at any moment (the driver library's last line on
  // standard error), asked for at every drawing; when it gives text, that
  // stands in the note's place.
  void SetNoteSource(std::function<std::string()> utf8);

  // From now on the first Ctrl+C, SIGTERM, SIGHUP or SIGQUIT ends the
  // program at the console's next wait (for a key or on the panel) through
  // EndProgram, status 128 + signal, so that what the program keeps (the
  // run's record) is told of the end; a second one ends it at once, as a
  // wait on the bus may take up to its time limit to come back.
  void EndSignalsAtWaits();

  // Shows `panel` with the PC's screen (beside it, under it or in turns, as
  // the terminal's size allows) and gives it the keys it claims, never to
  // the program; F7 switches the view when there is room for one only. The
  // console keeps the panel. One panel per console: a second is dropped.
  void AttachPanel(std::unique_ptr<SidePanel> panel);
  // The panel alone, for a bench whose program runs elsewhere (k9xx-sim
  // serving it over the LAN): the panel centred, the note under it; keys
  // that the panel does not claim have no one to go to and are dropped. The
  // caller's own wait watches InputDescriptor() and calls TakePanelKeys
  // when it is readable or a signal cut the wait short (a resize comes so).
  void AttachPanelAlone(std::unique_ptr<SidePanel> panel);
  bool HasPanel() const;
  // The terminal's size now, in rows and columns.
  PanelSize Room() const;
  // The panel's picture changed; `ring`: the terminal rings too.
  void PanelChanged(bool ring);
  // The wait of whatever the panel shows, so that the person's keys are
  // taken meanwhile (without another thread): blocks until `seconds` pass
  // (infinite: no limit), WakePanel is called or the panel claimed a key;
  // may return early. False, at once, for a wait without limit once the
  // terminal's input has closed: nothing could end it.
  bool PanelIdle(double seconds);
  // Thread-safe: a running or the next PanelIdle returns soon.
  void WakePanel();
  int InputDescriptor() const;
  // Takes the keys waiting at the terminal; false once its input has closed.
  bool TakePanelKeys();

  // The dim line in the PC's empty area while the program waits at the
  // instrument, until it writes to the PC's screen again.
  void SetHint(const std::string& utf8);

  void Show(const Screen& screen) override;
  void AtInstrument() override;
  void WaitNote(const std::string& what, double seconds) override;
  std::string PollKey() override;
  std::string WaitKey(double limit) override;
  void Tone(double hz, double seconds) override;
  void Progress(const std::string& cp437) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// For a handler of a crash: gives the terminal back (its modes as before the
// console opened, the cursor shown, the normal screen) while a console is
// open, without ncurses or memory; async-signal-safe.
void GiveTerminalBackFromSignal();

}  // namespace platform
