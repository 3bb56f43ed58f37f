// Small documents built in memory for tests: office packages as ZIPs of the parts a test names
// (the XML written by the test, so every element is under its control) and PDF files with one
// page per text, in the Standard 14 Helvetica font.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qm::test {

using DocumentParts = std::vector<std::pair<std::string, std::string>>;  // member name, XML

// A package of the given parts, deflated, with the [Content_Types].xml or mimetype member
// that the format puts first.
std::string make_ooxml(const DocumentParts& parts);
// `styles_xml`, when given, is the package's styles.xml.
std::string make_odf(const std::string& mimetype, const std::string& content_xml, const std::string& styles_xml = {});

// Namespaces declared on the root of the XML a test writes.
inline constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kSheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
// An OpenDocument content.xml whose office:text (or other body) holds `body`.
std::string odf_content(const std::string& body);
// An OpenDocument styles.xml whose office:master-styles holds `master_styles`.
std::string odf_styles(const std::string& master_styles);

// A valid PDF with one page per entry of `pages`, each a line of ASCII text.
std::string make_pdf(const std::vector<std::string>& pages);

}  // namespace qm::test
