/*
 * Builds OOXML, ODF and PDF documents in memory as byte strings. The office formats become lists
 * of ZipMember packed by make_zip, and odf_content and odf_styles supply the root element and
 * namespaces around a fragment for make_odf. The PDF is put together as plain text, with its
 * cross-reference offsets taken from the string's length as it grows. Text goes in unescaped, so
 * callers pass valid XML or PDF string content.
 */
#include "tests/support/document_builders.h"

#include <cstdio>

#include "tests/support/archive_builders.h"

namespace qm::test {

std::string make_ooxml(const DocumentParts& parts) {
    std::vector<ZipMember> members;
    ZipMember types;
    types.name = "[Content_Types].xml";
    // Types stays empty whatever the parts are, so a part is identified by its name alone.
    types.data =
        R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
    members.push_back(types);
    for (const auto& [name, xml] : parts) {
        ZipMember m;
        m.name = name;
        m.data = xml;
        members.push_back(m);
    }
    return make_zip(members);
}

std::string make_odf(const std::string& mimetype, const std::string& content_xml, const std::string& styles_xml) {
    ZipMember type;
    type.name = "mimetype";
    type.data = mimetype;
    // ODF wants mimetype as the first member and uncompressed, so that the type can be read near
    // the start of the file.
    type.method = 0;
    ZipMember content;
    content.name = "content.xml";
    content.data = content_xml;
    if (styles_xml.empty()) return make_zip({type, content});
    ZipMember styles;
    styles.name = "styles.xml";
    styles.data = styles_xml;
    return make_zip({type, content, styles});
}

std::string odf_content(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
           R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
           R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body>)" +
        body + "</office:body></office:document-content>";
}

std::string odf_styles(const std::string& master_styles) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
           R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
           R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:master-styles>)" +
        master_styles + "</office:master-styles></office:document-styles>";
}

std::string make_pdf(const std::vector<std::string>& pages) {
    std::vector<std::string> objects;
    const std::size_t count = pages.size();
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Numbers follow push order: 1 catalog, 2 page tree, 3 font, then page i at 4 + 2i and its
    // content at 5 + 2i. Two pages give "4 0 R 6 0 R ".
    for (std::size_t i = 0; i < count; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < count; ++i) {
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
            ">> /Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string stream = "BT /F1 12 Tf 72 720 Td (" + pages[i] + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number; the first is
        // 9, the header's length.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The count includes the free entry 0: one page makes 5 objects and "0 6".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t at : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, hence the zero padding and the space before the
        // newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace qm::test
