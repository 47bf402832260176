#include "app/checkout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"

namespace {

using ::testing::ElementsAre;

const std::string kLabelsPos1 = "MESS 2:\"  ATTEN   POS     SAMPL   PAGE    QUIT\"";

TEST(Checkout, QuitFromTheFirstPageSendsTheTwoQuitCommands) {
  CheckoutRun run = RunCheckout("press 5\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.WritesAfter(kLabelsPos1),
              ElementsAre("MESS 1:\"  COMP   EFFECT   SKEW    TWO\"", "EVE?", "INIT BOTH;VMO CH2;CH1 COU:GND,POS:+.5",
                          "CH2 COU:GND,POS:-.5"));
}

}  // namespace
