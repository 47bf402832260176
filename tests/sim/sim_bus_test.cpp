/*
 * Checks the simulated bus through the driver calls alone: which names can be opened, which
 * identifiers they get, and how writes fail.
 */
#include <gtest/gtest.h>

#include "sim_fixture.h"

using namespace platform;

TEST(SimBus, FindsOnlyTheConfiguredNames) {
  SimFixture f;
  EXPECT_EQ(ibfind("GPIB0"), 0);
  EXPECT_EQ(ibfind("ZEBDEV1"), 1);
  EXPECT_LT(ibfind("ZEBDEV2"), 0);
  EXPECT_LT(ibsta, 0);
}

TEST(SimBus, WriteWithoutListenerFailsAtOnce) {
  SimFixture f;
  int16_t ud = ibfind("ZEBDEV1");
  double before = f.Now();
  ibwrt(ud, " ");
  EXPECT_LT(ibsta, 0);
  EXPECT_EQ(iberr, ENOL);
  EXPECT_EQ(f.Now(), before);
  EXPECT_EQ(f.Screen(), std::string(24, '\n'));
}

TEST(SimBus, ADeviceOpenedFirstIsNeverIdentifierZero) {
  SimFixture f;
  EXPECT_EQ(ibfind("ZEBDEV1"), 1);
  EXPECT_EQ(ibfind("GPIB0"), 2);
  // Identifier 0 belongs to GPIB0 only when that is opened first; here nothing holds it.
  ibwrt(0, "x");
  EXPECT_EQ(iberr, EDVR);
}
