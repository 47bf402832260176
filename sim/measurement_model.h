#pragma once
// What the simulated oscilloscope measures: a healthy K9XX of a given model
// with the signal connected that the current set-up calls for, or one with
// named faults. The bench's signal sources follow the set-up:
// - a time base of 0.3 ms/div or slower shows the instrument's own
//   calibrator signal (400 mV); 0.07 to 0.3 ms/div the AC 740 at its 200 mV
//   standard amplitude; faster ones the AC 740 at the standard amplitude that
//   matches the channel's volts/div (5, 10, 20 times 10^n for 1, 2, 5);
// - waveforms (MAX?, MINI?) of a channel: the LV 215 set for 6 divisions,
//   at its reference frequency, or at the test frequency when the time base
//   is 0.1 us/div or faster; of ADD: the LV 215 at 250 mV on both channels;
// - the percent readout at 0.1 us/div or faster: the AC 740 fast rise, the
//   readout giving the change of its top against the reference position.
// Each fault spoils one check: bandwidth (high-frequency response),
// calibrator (its amplitude), position (charge transfer with position),
// linearity (compression near the bottom of the screen), cmrr (phase
// difference of the channels at high frequency), vertical (the channel 1
// attenuator at 10 mV/div).
//
// With a manual bench (`bench` not null) the signals are the ones its
// cables bring: their amplitude through the channel's gain, clipped at the
// screen's edges; the high-frequency response and the channels' phase
// difference grow with the generator's frequency; the percent readout needs
// the AC 740's fast rise.
#include <set>
#include <string>

#include "sim/bench_sources.h"
#include "sim/scope_settings.h"

namespace sim {

// 1 to 7 for K931, K931B, K933S, K935, K935B, K937S, K962; 0 for any other.
int ModelIndexOf(const std::string& model);

using Faults = std::set<std::string>;

// The V.T readout: volts between the time cursors, or percent with
// UNI:VOL:PERC; 0 when the cursors are off or no trace is displayed.
double CursorReadout(const ScopeSettings& settings, int model, const Faults& faults,
                     const BenchSources* bench = nullptr);
// What CURS NEWR takes as the 100 % reading: the selected trace's volts
// between the cursors, with its position.
void TakeReference(ScopeSettings& settings, int model, const Faults& faults, const BenchSources* bench = nullptr);
// MAX? and MINI?: the highest and lowest point of the waveform of DAT SOU in
// digitizer levels (25 a division, 0 at the centre line, -128 to 127).
int WaveformMaximum(const ScopeSettings& settings, int model, const Faults& faults,
                    const BenchSources* bench = nullptr);
int WaveformMinimum(const ScopeSettings& settings, int model, const Faults& faults,
                    const BenchSources* bench = nullptr);

// The amplitude of the instrument's own probe calibrator output.
double CalibratorOutput(int model, const Faults& faults);
// The A trigger's source on a manual bench brings a signal that crosses the
// trigger level.
bool TriggerSeen(const ScopeSettings& settings, const BenchSources& bench);
// The phase of channel 2 against channel 1 at `frequency`, in radians.
double ChannelPhase(double frequency, const Faults& faults);
// The high-frequency response of a channel at `frequency` against 50 kHz.
double Response(double frequency, int ch, int model, const Faults& faults);

// Reply texts: readouts in four significant digits ("4.006E-01"), settings
// in their shortest exact form ("50.5").
std::string ReadoutText(double value);
std::string SettingText(double value);

}  // namespace sim
