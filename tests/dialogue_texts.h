#pragma once
// The dialogue's fixed texts as the oscilloscope receives them, written out
// literally so that the tests check the program's own copies.
#include <string>

const std::string kWhenReady = "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"";
const std::string kMainMenu = "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\"";
const std::string kContinue = "MESS 1:\"   PRESS ANY BEZEL BUTTON TO CONTINUE\"";
// The first command of the menu's title screen.
const std::string kMenuTitle = "INIT PANEL;VMO CH1:OFF;ATR MOD:AUTO";
// The verdict word of a failed check.
const std::string kFail = "\\f\\a\\i\\l";
