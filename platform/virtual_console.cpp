/*
 * Feeds printed text to the optional transcript and keeps each tone, passing its length on the
 * clock; without a transcript, Wrote and Moved do nothing.
 */
#include "platform/virtual_console.h"

namespace platform {

VirtualConsole::VirtualConsole(KeySource& keys, Clock& clock, std::ostream* transcript) : keys_(keys), clock_(clock) {
  if (transcript) transcript_ = std::make_unique<Transcript>(*transcript);
}

void VirtualConsole::Wrote(std::string_view cp437) {
  if (transcript_) transcript_->Feed(cp437);
}

void VirtualConsole::Moved() {
  if (transcript_) transcript_->Break();
}

void VirtualConsole::Tone(double hz, double seconds) {
  tones_.push_back(ToneRecord{hz, seconds});
  clock_.Pass(seconds);
}

}  // namespace platform
