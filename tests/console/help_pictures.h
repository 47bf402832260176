#pragma once
// Help pages as they stand on the PC's screen, each row without its
// trailing blanks, for the tests that show them from more than one road.
#include <string>
#include <vector>

// Intro's page from its heading on.
const std::vector<std::string> kIntroPage = {
    " Intro Time%, ProgramName$ - version 2.2",
    "",
    " This sub clears the screen, prints a box with a message centered on the screen",
    "  and clears the screen again after a selected period of time.",
    "",
    " Time is the selected time the message is left on the screen, in seconds.",
    "  If Time = 0 the whole routine, except set color and clear screen, will be",
    "  ignored.",
    " ProgramName$ is the message to be printed.",
};

// The revision notes from their (empty) heading on.
const std::vector<std::string> kRevInfoPage = {
    " RevInfo",
    "",
    " 3.40 -> 3.41:",
    "   RevInfo added",
    "   LineInput 4.1 -> 4.2",
    "",
    " 3.41 -> 3.42:",
    "   FindAddress  3.4 -> 3.5",
    "   ConfigDevice 3.6 -> 3.7",
};

// LineInput's second screen, after its page prompt cleared the screen.
const std::vector<std::string> kLineInputSecondScreen = {
    "  ^   arrow and function keys: if the first key is an extended key the input",
    "      ends at once and X$ = CHR$(0) + the scan code, e.g. CHR$(0) + \"K\" for",
    "      <LEFT>. Otherwise the input works as without ^, no new line is printed",
    "      after an extended key.",
    "  ^ alone: only an extended key ends the input; no cursor is shown.",
    "",
    " Combinations:",
    "  \"^|5xyz\"  an extended key, or x, y or z as the first key, ends the input;",
    "            otherwise it ends after five characters or on <ENTER>.",
    "  \";-\"      one key, not printed, and the cursor stays on the same row.",
    "  \"| 3\"     no length: the key 3 alone, or a text ended by <ENTER>.",
    "  \" |\"      the key | alone, or a text ended by <ENTER>.",
    " A single blank as Mode0$ makes the blank the key character.",
    " If Mode0$ holds a TAB character, <TAB> as the first key ends the input; else",
    "  <TAB> is ignored.",
    "",
    " X$ is the target string.",
};
