#pragma once
// The dialogue's fixed texts as the oscilloscope receives them, written out
// literally so that the tests check the program's own copies.
#include <string>
#include <vector>

const std::string kWhenReady = "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"";
const std::string kMainMenu = "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\"";
const std::string kContinue = "MESS 1:\"   PRESS ANY BEZEL BUTTON TO CONTINUE\"";
// The first command of the menu's title screen.
const std::string kMenuTitle = "INIT PANEL;VMO CH1:OFF;ATR MOD:AUTO";
// A message line of forty small blanks, after its prefix.
const std::string kBlankLine = R"("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0")";
// The menu's whole title screen, drawn before every page's labels.
const std::vector<std::string> kTitleScreen = {
    kMenuTitle,
    "MESS CLR,15:" + kBlankLine,
    "MESS 13:\"       *** K9XX DSO CHECKOUT ***\"",
    "MESS 12:\"    *** VERSION 1.33 - DEC 99 ***\"",
    "MESS 11:\"*** BY ELOF MARTANGE - ZEB AB/SWEDEN ***\"",
    "MESS 9:" + kBlankLine,
    "MESS 6:\"   PRESS MENU OFF TO EXIT TEMPORARILY\"",
    "MESS 5:\"     THEN MENU OFF AGAIN TO RETURN\"",
};
// The models of the family in the order of the checkout's model table.
const std::vector<std::string> kModels = {"K931", "K931B", "K933S", "K935", "K935B", "K937S", "K962"};
// The verdict word of a failed check.
const std::string kFail = "\\f\\a\\i\\l";
