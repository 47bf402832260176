#pragma once
// A report printed to PDF by headless Chromium, the browser the report is
// laid out for: page size, page numbers and breaks as the page says.
#include <stdexcept>
#include <string>

namespace resultstool {

struct PdfError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Prints the HTML text to `pdf_path`, written whole (a file beside it,
// renamed when complete). Chromium is $K9XX_CHROMIUM, else chromium or
// chromium-browser on PATH. Throws PdfError with the reason.
void PrintPdf(const std::string& html, const std::string& pdf_path);

}  // namespace resultstool
