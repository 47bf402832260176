#pragma once
// Two side panels shown as one where the terminal has room for both, such
// as the simulated oscilloscope's front panel and the run's record: the
// first at the left (or on top), the second beside (or under) it, a blank
// column (or row) between them. A key goes to the first that claims it.
#include <memory>
#include <string>

#include "platform/side_panel.h"

namespace platform {

enum class PanelPairing { Across, Down };

class PanelPair : public SidePanel {
 public:
  PanelPair(std::unique_ptr<SidePanel> first, std::unique_ptr<SidePanel> second, PanelPairing pairing);
  // The size of a pair of panels of these sizes.
  static PanelSize SizeOf(PanelSize first, PanelSize second, PanelPairing pairing);

  PanelSize Size() const override { return SizeOf(first_->Size(), second_->Size(), pairing_); }
  // Only the first names the switch key: one name for it is enough.
  PanelPicture Picture(bool switch_key) const override;
  // The first's footer and caption: it is the one a person works with keys.
  std::string Footer() const override { return first_->Footer(); }
  std::string Caption() const override { return first_->Caption(); }
  bool Claim(const std::string& key) override { return first_->Claim(key) || second_->Claim(key); }

 private:
  std::unique_ptr<SidePanel> first_;
  std::unique_ptr<SidePanel> second_;
  PanelPairing pairing_;
};

}  // namespace platform
