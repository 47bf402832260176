/*
 * Fills a results::Run in memory and returns it by value, so a caller may change its copy, strip
 * its attempts or write it to a store piece by piece. Only the id and the start can be chosen.
 * Tests compare output with the literals set here, so changing one of them changes what those
 * tests must expect.
 */
#pragma once
// A small record of a run for a test's databases and spools (and the
// temporary folder to put them in).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "results/record.h"
#include "temp_dir.h"

// A run of two checks: a calibrator check that failed on a value beyond
// its limit, and a guided check with its steps.
inline results::Run SampleRun(const std::string& id = "3f2a0000-0000-4000-8000-000000000001",
                              const std::string& started = "2026-12-24T10:00:00.000Z") {
  results::Run run;
  run.id = id;
  run.started = started;
  // The end stays the same when a caller passes another start, so sample runs differ in time by
  // their start alone.
  run.ended = "2026-12-24T10:05:00.250Z";
  run.exit_status = 0;
  run.end_reason = "quit";
  run.program_version = "k9xx-checkout VERSION 1.33 (DEC 99)";
  run.build = "test";
  run.bus = "sim";
  run.simulated = true;
  run.sim_faults = "calibrator";
  run.station = "bench-3";
  run.operator_name = "anna";
  run.identity = "DSO/K935B,CF:91.1CT,FV:v2.1";
  run.model = "K935B";
  run.firmware = "v2.1";
  run.serial = "B010203";
  results::Attempt calibrator;
  calibrator.seq = 1;
  calibrator.procedure = "calibrator";
  calibrator.label = "CALI- BRATOR";
  calibrator.started = "2026-12-24T10:01:00.000Z";
  calibrator.ended = "2026-12-24T10:01:20.000Z";
  calibrator.ending = results::Ending::Finished;
  calibrator.standards = "AC 740";
  calibrator.verdict = results::Verdict::Fail;
  // 410.25 lies above the high limit of 404, hence Fail. The value keeps the full number while
  // shown holds the rounded 410.3.
  calibrator.measurements.push_back({.seq = 1,
                                     .name = "calibrator signal",
                                     .channel = 1,
                                     .setting = "",
                                     .value = 410.25,
                                     .shown = "410.3",
                                     .unit = "mV",
                                     .low = 396,
                                     .high = 404,
                                     .verdict = results::Verdict::Fail,
                                     .reply = "0.1 / 0.205125"});
  results::Attempt timing;
  timing.seq = 2;
  timing.procedure = "timing";
  timing.label = "TIMING";
  timing.started = "2026-12-24T10:02:00.000Z";
  timing.ending = results::Ending::Interrupted;
  timing.ended = "2026-12-24T10:03:00.000Z";
  // A step carries a setting but is given no value, limits or verdict.
  results::Measurement step;
  step.seq = 1;
  step.name = "step";
  step.setting = "A sweep at 1E-3 s/div";
  timing.measurements.push_back(step);
  run.attempts = {calibrator, timing};
  // Set by hand, not derived from attempts: a caller that adds a repeat of a check leaves it at 2.
  run.checks = 2;
  run.verdict = results::Verdict::Fail;
  return run;
}
