/*
 * Calls DeviceNotDefined with defined and undefined identifiers and checks its result, the screen
 * and the tones. A positive identifier returns 0 at once; zero or a negative one sounds the tones
 * and asks the operator, whose key either returns 1 or ends the program with status 1.
 */
#include "gpiblib/device_not_defined.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

using namespace gpiblib;
using namespace gpiblib_test;

TEST(DeviceNotDefined, DefinedIdentifierPassesSilently) {
  SimFixture f;
  EXPECT_EQ(DeviceNotDefined(1), 0);
  // The largest int16_t, so the whole positive range counts as defined.
  EXPECT_EQ(DeviceNotDefined(32767), 0);
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_TRUE(f.console.Tones().empty());
}

TEST(DeviceNotDefined, AsksToContinueOrQuit) {
  struct Case {
    int16_t dev;
    int16_t swedish;
    std::string key;
    int result;  // 1, or -1 when the program ends
  };
  // Only the current language's letter continues, in either case: j quits in English and y quits
  // in Swedish.
  const Case cases[] = {
      {0, 0, "y", 1}, {0, 0, "Y", 1},  {-3, 0, "n", -1}, {0, 0, kEsc, -1}, {0, 0, "j", -1},
      {0, 1, "j", 1}, {-1, 1, "J", 1}, {0, 1, "y", -1},  {0, 1, "\r", -1},
  };
  for (const Case& c : cases) {
    SimFixture f;
    Swedish = c.swedish;
    f.Key(c.key);
    int16_t result = -1;
    int status = EndStatus([&] { result = DeviceNotDefined(c.dev); });
    if (c.result == 1) {
      // EndStatus gives -1 when the call returned and the program did not end.
      EXPECT_EQ(status, -1) << "key " << c.key;
      EXPECT_EQ(result, 1);
    } else {
      EXPECT_EQ(status, 1) << "key " << c.key;
    }
    const std::vector<std::string> english = {"", " PROGRAM ERROR - DEVICE IDENTIFIER VARABLE NOT DEFINED !",
                                              " PRESS <Y> TO CONTINUE - ANY OTHER KEY TO QUIT ..."};
    const std::vector<std::string> swedish = {"", " PROGRAM FEL - INSTRUMENT/ADRESS VARIABEL EJ DEFINIERAD !",
                                              " TRYCK PÅ <J> FÖR ATT FORTSÄTTA - ANNAN TANGENT FÖR ATT SLUTA ..."};
    EXPECT_EQ(ScreenLines(), c.swedish ? swedish : english) << "key " << c.key;
    EXPECT_EQ(f.console.Tones().size(), 12u);
  }
}
