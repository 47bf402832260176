#pragma once
// The front-panel setting commands of the K9XX: each applies a unit's
// arguments to the settings and says whether all of them were valid. A caller
// applies a unit to a copy and keeps it only then, so a rejected unit changes
// nothing.
#include "sim/scope_settings.h"
#include "sim/scope_units.h"

namespace sim {

bool SetChannel1(const Unit& unit, ScopeSettings& settings);      // CH1
bool SetChannel2(const Unit& unit, ScopeSettings& settings);      // CH2
bool SetVerticalMode(const Unit& unit, ScopeSettings& settings);  // VMO
bool SetHorizontal(const Unit& unit, ScopeSettings& settings);    // HOR
bool SetATrigger(const Unit& unit, ScopeSettings& settings);      // ATR
bool SetBTrigger(const Unit& unit, ScopeSettings& settings);      // BTR
bool SetAcquisition(const Unit& unit, ScopeSettings& settings);   // ACQ
bool SetDataSource(const Unit& unit, ScopeSettings& settings);    // DAT
bool SetRecordStart(const Unit& unit, ScopeSettings& settings);   // START
bool SetRecordStop(const Unit& unit, ScopeSettings& settings);    // STOP
bool SetDelayTime(const Unit& unit, ScopeSettings& settings);     // DLYT
bool SetTestType(const Unit& unit, ScopeSettings& settings);      // TESTT
bool SetIntensity(const Unit& unit, ScopeSettings& settings);     // INTENSI
bool SetPath(const Unit& unit, ScopeSettings& settings);          // PATH
bool SetUserRequests(const Unit& unit, ScopeSettings& settings);  // USE
// CURS; `new_reference` tells whether the unit asked for CURS NEWR, which
// the caller takes with a reading of the measurement model.
bool SetCursor(const Unit& unit, ScopeSettings& settings, bool& new_reference);

}  // namespace sim
