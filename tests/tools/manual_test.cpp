#include "tools/manual.h"

#include <gtest/gtest.h>

#include "gpiblib/settings.h"
#include "screen_lines.h"
#include "sim/oscilloscope.h"
#include "sim/scenario.h"
#include "sim_fixture.h"

using tools::Manual;
using Picture = std::vector<std::string>;

namespace {

const std::string kHeader = " QUIT: <ESC>, <ENTER>: EDIT, CLEAR SCREEN: <CTRL>+<L>.        GPIB ADDRESS =  5";

// A reply of `n` letters, A to Z over and over.
std::string Letters(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// An instrument at address 5 bound to the first table position.
struct Terminal {
  SimFixture f;
  sim::SimpleInstrument& device = f.Device(5, "ACME DMM");
  int16_t dev = 0;
  Terminal() {
    platform::ibfind("GPIB0");
    dev = platform::ibfind("ZEBDEV1");
    platform::ibpad(dev, 5);
    gpiblib::Address(0) = 1;
    gpiblib::Address(-1) = 5;
    gpiblib::Address(1) = -5;
    gpiblib::Address(15) = dev;
  }
  void Keys(std::initializer_list<const char*> names) {
    for (const char* name : names) f.Key(*sim::KeyCode(name));
  }
  // Runs the terminal until the keys run out, with the screen left as it stood.
  void RunOut() {
    EXPECT_EQ(EndStatus([&] { Manual(dev); }), 3);
  }
  std::vector<std::string> Sent() const { return {device.Received().begin(), device.Received().end()}; }
};

}  // namespace

TEST(Manual, SendsAQueryAndShowsItsReply) {
  Terminal t;
  t.f.Type("ID?\r");
  t.RunOut();
  EXPECT_EQ(ScreenLines(), (Picture{kHeader, "", " MESSAGE >>> ID?", " REPLY: ACME DMM", "", " MESSAGE >>> ▒"}));
  EXPECT_EQ(platform::CurrentScreen().At(1, 80).back, 7);
  EXPECT_EQ(platform::CurrentScreen().At(1, 80).fore, 0);
  EXPECT_EQ(t.Sent(), std::vector<std::string>{"ID?"});
  EXPECT_EQ(gpiblib::Debug, 0);
}

TEST(Manual, QuestionMarksDecideTheReadAndAPairIsNotSent) {
  struct Case {
    std::string typed;
    std::string sent;
    Picture after_header;
  };
  const Case cases[] = {
      {"VAL??", "VAL", {"", " MESSAGE >>> VAL??", " REPLY: 42", "", " MESSAGE >>> ▒"}},
      {"A??B??", "AB??", {"", " MESSAGE >>> A??B??", " REPLY: two", "", " MESSAGE >>> ▒"}},
      {"SET 5", "SET 5", {"", " MESSAGE >>> SET 5", "", " MESSAGE >>> ▒"}},
  };
  for (const Case& c : cases) {
    Terminal t;
    t.device.Answer("VAL", "42\r\n");
    t.device.Answer("AB??", "two\n");
    t.f.Type(c.typed + "\r");
    t.RunOut();
    EXPECT_EQ(t.Sent(), std::vector<std::string>{c.sent});
    Picture screen = c.after_header;
    screen.insert(screen.begin(), kHeader);
    EXPECT_EQ(ScreenLines(), screen) << c.typed;
    // Only the query's read takes time; a message without "?" is not read.
    EXPECT_EQ(gpiblib::LastMessage, c.typed);
  }
}

TEST(Manual, ARejectedCommandShowsNoReply) {
  SimFixture f;
  f.bench.Place(1, std::make_unique<sim::Oscilloscope>());
  platform::ibfind("GPIB0");
  int16_t dev = platform::ibfind("ZEBDEV1");
  f.Type("FOO?\r");
  const double start = f.Now();
  EXPECT_EQ(EndStatus([&] { Manual(dev); }), 3);
  EXPECT_EQ(ScreenLines(), (Picture{kHeader.substr(0, 75) + "=  1", "", " MESSAGE >>> FOO?", " *** SYNTAX ERROR ***",
                                    "", " MESSAGE >>> ▒"}));
  // The syntax check's four waits of 100 ms, and no read that times out.
  EXPECT_LT(f.Now() - start, 1.0);
}

TEST(Manual, ALongReplyFillsTheRows) {
  for (int16_t swedish : {0, 1}) {
    Terminal t;
    gpiblib::Swedish = swedish;
    const std::string reply = Letters(200);
    t.device.Answer("DUMP?", reply + "\n");
    t.f.Type("DUMP?\r");
    t.RunOut();
    const std::size_t first = swedish ? 72 : 71;
    const Picture screen = ScreenLines();
    ASSERT_EQ(screen.size(), 8u) << swedish;
    EXPECT_EQ(Picture(screen.begin() + 2, screen.end()),
              (Picture{(swedish ? " MEDDELANDE >>> DUMP?" : " MESSAGE >>> DUMP?"),
                       (swedish ? " SVAR: " : " REPLY: ") + reply.substr(0, first), " " + reply.substr(first, 78),
                       " " + reply.substr(first + 78), "", (swedish ? " MEDDELANDE >>> ▒" : " MESSAGE >>> ▒")}));
  }
}

TEST(Manual, AReplyLongerThanEighteenRowsIsPaged) {
  const std::string reply = Letters(1500);
  Terminal t;
  t.device.Answer("DUMP?", reply + "\n");
  t.f.Type("DUMP?\r");
  t.RunOut();
  // 71 characters and 17 rows of 78: 18 rows, then the prompt.
  Picture first_page = {kHeader, "", " MESSAGE >>> DUMP?", " REPLY: " + reply.substr(0, 71)};
  for (int row = 0; row < 17; ++row) first_page.push_back(" " + reply.substr(71 + row * 78, 78));
  first_page.insert(first_page.end(), {"", " >>> PRESS ANY KEY FOR MORE ..."});
  EXPECT_EQ(ScreenLines(), first_page);

  Terminal u;
  u.device.Answer("DUMP?", reply + "\n");
  u.f.Type("DUMP?\rx");
  u.RunOut();
  // The rest is written over the prompt; the screen has scrolled by the
  // line end and the empty line after the reply.
  // The page scrolled up by two rows: the message and the reply's first
  // row have left the top of the text area.
  Picture rest = {kHeader, ""};
  for (int row = 0; row < 17; ++row) rest.push_back(" " + reply.substr(71 + row * 78, 78));
  rest.insert(rest.end(), {"", " " + reply.substr(1397, 78), " " + reply.substr(1475), "", " MESSAGE >>> ▒"});
  EXPECT_EQ(ScreenLines(), rest);
  EXPECT_EQ(u.Sent(), std::vector<std::string>{"DUMP?"});
}

TEST(Manual, EnterOnAnEmptyLineEditsTheLastMessage) {
  // The first session offers "ID?"; Esc in the editor sends nothing.
  Terminal t;
  t.Keys({"Enter", "Backspace", "Esc"});
  t.RunOut();
  // No empty line: nothing was sent.
  EXPECT_EQ(ScreenLines(), (Picture{kHeader, "", " EDIT >>> ID", " MESSAGE >>> ▒"}));
  EXPECT_TRUE(t.Sent().empty());
  EXPECT_EQ(gpiblib::LastMessage, "ID?");

  // Enter in the editor sends the edited text and keeps it as the last message.
  Terminal u;
  u.device.Answer("VAL", "7\n");
  u.Keys({"Enter", "Backspace", "Backspace", "Backspace", "V", "A", "L", "?", "?", "Enter"});
  u.RunOut();
  EXPECT_EQ(u.Sent(), std::vector<std::string>{"VAL"});
  EXPECT_EQ(gpiblib::LastMessage, "VAL??");
  EXPECT_EQ(ScreenLines(), (Picture{kHeader, "", " EDIT >>> VAL??", " REPLY: 7", "", " MESSAGE >>> ▒"}));
}

TEST(Manual, CtrlLClearsBelowTheHeaderAndEscLeaves) {
  Terminal t;
  t.f.Type("ID?\r");
  t.Keys({"Ctrl+L"});
  t.RunOut();
  EXPECT_EQ(ScreenLines(), (Picture{kHeader, "", " MESSAGE >>> ▒"}));

  Terminal u;
  u.f.Type("SET\x1b\r");
  u.Keys({"Esc"});
  Manual(u.dev);
  // Esc after other characters is text; as the first key it leaves.
  EXPECT_EQ(u.Sent(), std::vector<std::string>{"SET\x1b"});
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_EQ(platform::CurrentScreen().ViewportTop(), 1);
  EXPECT_EQ(platform::CurrentScreen().ViewportBottom(), 25);
  EXPECT_FALSE(u.f.bench.ActionsLeft());
}

TEST(Manual, SpeaksSwedish) {
  Terminal t;
  gpiblib::Swedish = 1;
  t.Keys({"Enter", "Esc"});
  t.RunOut();
  EXPECT_EQ(ScreenLines(), (Picture{" AVSLUTA: <ESC>, ÄNDRA: <ENTER>, SUDDA SKÄRMEN: <CTRL>+<L>.    GPIB ADRESS =  5",
                                    "", " ÄNDRA >>> ID?", " MEDDELANDE >>> ▒"}));
}

TEST(Manual, AnUnboundIdentifierShowsItsOwnAddress) {
  Terminal t;
  int16_t other = platform::ibfind("ZEBDEV1");
  platform::ibpad(other, 12);
  EXPECT_EQ(EndStatus([&] { Manual(other); }), 3);
  EXPECT_EQ(ScreenLines(), (Picture{kHeader.substr(0, 75) + "= 12", "", " MESSAGE >>> ▒"}));
}

TEST(Manual, AnUndefinedIdentifierReturnsAfterTheReport) {
  Terminal t;
  t.f.Type("y");
  int16_t dev = 0;
  Manual(dev);
  EXPECT_EQ(ScreenLines(), (Picture{"", " PROGRAM ERROR - DEVICE IDENTIFIER VARABLE NOT DEFINED !",
                                    " PRESS <Y> TO CONTINUE - ANY OTHER KEY TO QUIT ..."}));
  EXPECT_TRUE(t.Sent().empty());
}
