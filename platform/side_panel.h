#pragma once
// A panel that the terminal shows with the PC's screen: something else at
// the bench that a person looks at and works with keys of its own while the
// program runs, such as the simulated oscilloscope's front panel. The
// terminal draws its picture and gives it the keys it claims; the panel
// tells the terminal when its picture changes and waits through it.
#include <string>
#include <vector>

namespace platform {

struct PanelSize {
  int rows = 0;
  int columns = 0;
};

// One character cell of the panel: foreground 0 to 15 and background 0 to
// 7 as the PC's colours, `reverse` to make it stand out.
struct PanelCell {
  char32_t ch = U' ';
  int fore = 7;
  int back = 0;
  bool reverse = false;
};

// Rows of cells, as many as the panel's size says.
using PanelPicture = std::vector<std::vector<PanelCell>>;

class SidePanel {
 public:
  virtual ~SidePanel() = default;
  // The same for all of the panel's life.
  virtual PanelSize Size() const = 0;
  // The picture as it stands. `switch_key`: the terminal shows one view at
  // a time, and the panel names the key that switches.
  virtual PanelPicture Picture(bool switch_key) const = 0;
  // The line under the PC's screen that names the keys, when only one view
  // is shown at a time.
  virtual std::string Footer() const = 0;
  // What the panel is, for a caption beside it; empty: none.
  virtual std::string Caption() const { return ""; }
  // A key the person typed: true when it is the panel's, which acts on it
  // at once; the terminal keeps the others for the program.
  virtual bool Claim(const std::string& key) = 0;
};

}  // namespace platform
