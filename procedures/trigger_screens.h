#pragma once
// The screens that the A and B trigger check and the external trigger check
// share: the level sweep and the four couplings, for one trigger ("A" for
// the A trigger, whatever its source, or "B").
#include <string>

namespace procedures {

// The level walks up from -`end` to `end` in single-precision steps of
// `step`, one second a step, so the operator can follow the trigger point
// one division at a time; then the slope turns to minus and the level walks
// back down. The sums drift off the round values (the middle step lands a
// little off 0), and the instrument gets them so.
void SweepTriggerLevel(const std::string& trigger, float end, float step);

// Level 0 and plus slope, then DC, AC and HF reject coupling, each screen
// ended by a press, and last LF reject, whose screen is left standing for
// the caller's next prompt.
void ShowTriggerCouplings(const std::string& trigger);

}  // namespace procedures
