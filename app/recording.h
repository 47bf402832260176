#pragma once
// The checkout's record of its run, as the options ask for it.
#include <memory>
#include <ostream>
#include <string>

#include <utility>
#include <vector>

#include "app/options.h"
#include "results/recorder.h"
#include "sim/scenario.h"

namespace app {

// Whether the run keeps a record: in the database, or in memory only for --fail-status.
bool KeepsRecord(const Options& options);
// Where the run's record goes: --results, else the station's own store; ""
// for none (--no-results, or a scripted run without --results).
std::string RecordStore(const Options& options);

// The exit status of a run whose record could be kept neither in the store
// nor in any spool file, whatever the run's own end.
inline constexpr int kRecordLost = 6;

// The recorder of this run: one with the station's database (the default
// one or --results) for an interactive run unless --no-results, and for a
// scripted run with --results; one that keeps the record only in memory for
// --fail-status; none otherwise. `bus` is the bus as the record names it.
// `replayed`: the unit and people of the run that a scenario replays, which
// the record takes where the options name none. The station file is loaded
// before (LoadStation). Throws results::StoreError when the database cannot
// be used.
std::unique_ptr<results::Recorder> StartRecording(const Options& options, const std::string& bus, bool simulated,
                                                  const sim::RecordedRun& replayed = {});

// What the trace's first record adds of a run that keeps a record: the
// unit's serial (when given), the operator and the station, as the record
// names them, so that a replay can name them again. Nothing for a run
// without a record.
std::vector<std::pair<std::string, std::string>> TracedRecordFields(const Options& options,
                                                                    const sim::RecordedRun& replayed);

// Ends the record with the program's end, tells where the record went when
// it could not all go into the database, prints a scripted run's summary,
// and gives the exit status (4 for --fail-status after QUIT with a failed check,
// kRecordLost when the record could be kept nowhere).
int FinishRecording(results::Recorder* recorder, const Options& options, int status, const std::string& reason,
                    std::ostream& err);

// A recorded run at a terminal that was given no --serial asks on the PC's
// screen for the unit's serial, the operator, the customer and the bench's
// conditions; called before the banner. Any other run asks nothing.
void AskForTheUnitWhereWanted();

// The record's name, menu label and standards of the procedure behind a
// menu selection, begun in the record; page turns and QUIT begin none.
void BeginRecordedProcedure(int16_t Selection);

}  // namespace app
