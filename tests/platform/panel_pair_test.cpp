/*
 * Checks how two side panels are joined into one that is sized, drawn and asked for keys as a
 * unit. The stub panels fill their area with a letter, so a joined picture can be compared as
 * plain text. They log the keys they claim in a vector owned by the test, which stays readable
 * after the pair has taken the panels over.
 */
#include "platform/panel_pair.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::PanelPair;
using platform::PanelPairing;

namespace {

// A panel of one letter that claims one key and shows whether it was asked
// to name the switch key (its letter in capitals then).
class Letters : public platform::SidePanel {
 public:
  Letters(int rows, int columns, char letter, std::string key, std::vector<std::string>* claimed)
      : size_{rows, columns}, letter_(letter), key_(std::move(key)), claimed_(claimed) {}
  platform::PanelSize Size() const override { return size_; }
  platform::PanelPicture Picture(bool switch_key) const override {
    // The sum needs a lower-case ASCII letter: 'b' - 'a' + 'A' is 'B'.
    char32_t ch = static_cast<char32_t>(switch_key ? letter_ - 'a' + 'A' : letter_);
    return platform::PanelPicture(static_cast<std::size_t>(size_.rows),
                                  std::vector<platform::PanelCell>(static_cast<std::size_t>(size_.columns),
                                                                   platform::PanelCell{ch, 7, 0, false}));
  }
  std::string Footer() const override { return std::string("footer ") + letter_; }
  std::string Caption() const override { return std::string("caption ") + letter_; }
  // A claimed key is logged with the panel's letter, as in "a:k", and a refused one leaves no
  // entry, so the log tells who took a key and in what order.
  bool Claim(const std::string& key) override {
    if (key != key_) return false;
    claimed_->push_back(std::string(1, letter_) + ":" + key);
    return true;
  }

 private:
  platform::PanelSize size_;
  char letter_;
  std::string key_;
  // Not owned: the vector must outlive the panel.
  std::vector<std::string>* claimed_;
};

std::vector<std::string> Rows(const platform::PanelPicture& picture) {
  std::vector<std::string> rows;
  for (const auto& row : picture) {
    std::string text;
    // The cast suits the ASCII letters and blanks used here; a wider character would be cut.
    for (const platform::PanelCell& cell : row) text += static_cast<char>(cell.ch);
    rows.push_back(text);
  }
  return rows;
}

}  // namespace

TEST(PanelPair, PicturesSideBySideOrOneAboveTheOther) {
  struct Case {
    PanelPairing pairing;
    bool switch_key;
    std::vector<std::string> rows;
  };
  // One blank column or row separates the two. Across takes 3 + 1 + 2 = 6 columns and the taller
  // one's 3 rows; Down takes 2 + 1 + 3 = 6 rows and the wider one's 3 columns.
  const Case cases[] = {
      // The shorter one is padded under it; only the first names the switch key.
      {PanelPairing::Across, false, {"aaa bb", "aaa bb", "    bb"}},
      {PanelPairing::Across, true, {"AAA bb", "AAA bb", "    bb"}},
      {PanelPairing::Down, false, {"aaa", "aaa", "   ", "bb ", "bb ", "bb "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairing == PanelPairing::Across ? "across" : "down");
    std::vector<std::string> claimed;
    PanelPair pair(std::make_unique<Letters>(2, 3, 'a', "x", &claimed),
                   std::make_unique<Letters>(3, 2, 'b', "y", &claimed), c.pairing);
    platform::PanelSize size = pair.Size();
    EXPECT_EQ(size.rows, static_cast<int>(c.rows.size()));
    EXPECT_EQ(size.columns, static_cast<int>(c.rows[0].size()));
    EXPECT_EQ(Rows(pair.Picture(c.switch_key)), c.rows);
  }
}

TEST(PanelPair, KeysGoToTheFirstThatClaimsThem) {
  std::vector<std::string> claimed;
  PanelPair pair(std::make_unique<Letters>(1, 1, 'a', "k", &claimed),
                 std::make_unique<Letters>(1, 1, 'b', "k", &claimed), PanelPairing::Across);
  PanelPair other(std::make_unique<Letters>(1, 1, 'c', "x", &claimed),
                  std::make_unique<Letters>(1, 1, 'd', "y", &claimed), PanelPairing::Down);
  EXPECT_TRUE(pair.Claim("k"));
  EXPECT_TRUE(other.Claim("y"));
  EXPECT_FALSE(other.Claim("z"));
  // Both panels of the first pair accept "k", so a lone "a:k" shows that the second was not asked.
  EXPECT_EQ(claimed, (std::vector<std::string>{"a:k", "d:y"}));
  EXPECT_EQ(pair.Footer(), "footer a");
  EXPECT_EQ(pair.Caption(), "caption a");
}
