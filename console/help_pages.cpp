/*
 * Keeps the help texts in one table and finds a page by routine name. HelpPage folds the name to a
 * key, looks it up in the map that Pages builds on first use, and returns a pointer into that map,
 * so the caller reads the lines in place and must not free them. PrintHelp walks those lines in
 * order and prints nothing when the pointer is null.
 */
#include "console/help_pages.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace console {

namespace {

using Page = std::vector<std::string>;

// A page is a list of screen rows without line ends. Its first row carries on from the heading the
// browser has just written: " AskDevice$" and " (DEV%, WRT$) - version 3.2" read as one line. The
// browser's own page has to bring its name along, because its heading is empty.
const std::map<std::string, Page>& Pages() {
  // Built once and not changed afterwards, so pointers into it stay valid until static objects are
  // destroyed at exit. Keys must be in lower case: the name is lowered before the search, and a
  // capital in a key could never match.
  static const std::map<std::string, Page> pages = {
      {"alarm",
       {" - version 3.3", "", " This sub makes an alarm sound on the computers speaker."}},
      {"alert",
       {" - version 3.3", "", " This sub makes an alert sound on the computers speaker."}},
      {"askdevice",
       {" (DEV%, WRT$) - version 3.2", "",
        " This function outputs a message (query) to a device and inputs the response."}},
      {"changeaddress",
       {" DEV%, NewAddress% - version 3.1", "", " This sub changes the current address of a device."}},
      {"checkerror",
       {" - version 3.1 - USED BY OTHER SUBS ONLY", "",
        " This sub checks and reports GPIB errors that can occur during a program."}},
      {"checksyntax",
       {" DEV%, WRT$ - version 3.1 - USED BY OTHER SUBS ONLY", "",
        " This sub checks the result of a message sent to a device and by looking at the"}},
      {"configdevice",
       {" Device$, IDToDevice$, IDFromDevice$, DEV% - version 3.7", "",
        " This sub combines each previously found address with each expected device by",
        "  sending a query and comparing the the response to an expected response."}},
      {"devicenotdefined",
       {" (DEV%) - version 3.3 - USED MAINLY BY OTHER SUBS", "",
        " This function checks if a device has been defined (i.e. the device"}},
      {"edit",
       {" X$ - version 3.4", "",
        " This sub lets the operator edit a text string, wich when called from manual is",
        "  the last message sent to a device."}},
      {"findaddress",
       {" Expect% - version 3.5", "",
        " This sub finds the number of devices on the bus by sending one space to each"}},
      {"findboard",
       {" BdName$, Board% - version 3.3", "",
        "  This sub finds the GPIB board in the GPIB config file (gpib.com)."}},
      {"finddevice",
       {" Device$, DEV% - version 3.3 - USED MAINLY BY OTHER SUBS", "",
        " This sub finds a device in the config file (gpib.com)."}},
      {"gpib", {" GPIB Source$ - version 1.0", "", " This help utility."}},
      {"intro",
       {" Time%, ProgramName$ - version 2.2", "",
        " This sub clears the screen, prints a box with a message centered on the screen",
        "  and clears the screen again after a selected period of time."}},
      {"lineinput", {" Mode0$, X$ - version 4.2", "", " This sub inputs a string from the keyboard."}},
      {"manual",
       {" DEV% - version 3.5", "", " This sub allows the operator to manually communicate with a device."}},
      {"readdevice", {" DEV%, RD$ - version 3.4", "", " This sub inputs a message string from a device."}},
      // The revision notes: their heading line is empty.
      {"revinfo",
       {"", "", " 3.40 -> 3.41:", "   RevInfo added", "   LineInput 4.1 -> 4.2", "", " 3.41 -> 3.42:",
        "   FindAddress  3.4 -> 3.5", "   ConfigDevice 3.6 -> 3.7"}},
      {"waitforsrq",
       {" DEV% - version 3.3", "",
        " This sub stops further program execution until a SRQ has been received from"}},
      {"waittimesrq",
       {" DEV%, TMO% - version 3.3", "",
        " This sub stops further program execution until a SRQ has been received from a"}},
      {"writedevice",
       {" DEV%, WRT$ - version 3.4", "", " This sub writes a message to a device on the bus."}},
  };
  return pages;
}

}  // namespace

const Page* HelpPage(const std::string& key) {
  std::string name = key;
  // tolower needs a value in the range of unsigned char; a negative char passed straight to it
  // would be undefined behaviour.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "AskDevice$" has become "askdevice$" here and ends as "askdevice". Other names get no such
  // help: "edit$" or " edit" finds no page.
  if (name == "askdevice$") name = "askdevice";
  // This has to be a reference: a copy would be destroyed on return and leave the result dangling.
  const auto& pages = Pages();
  auto found = pages.find(name);
  return found == pages.end() ? nullptr : &found->second;
}

}  // namespace console
