#pragma once
// The eleven checkout procedures, one file each. Each runs at the
// oscilloscope until the operator has finished it and returns to the menu.
#include <cstdint>

namespace procedures {

void AttenuatorCheck();
void BandwidthCheck();
void CalibratorCheck();
void PositionEffectCheck();
void CcdLinearityCheck();
void CommonModeCheck();
void ExternalTrigsCheck();
void SampleSkewCheck();
void TimingCheck();
// Button 1: the A trigger, 2: the B trigger.
void TriggerCheck(int16_t Button);
void VerticalAccuracyCheck();

}  // namespace procedures
