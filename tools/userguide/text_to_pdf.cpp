/*
 * Turns plain text into the bytes of a complete PDF, with text set in Courier on pages of 595 by
 * 842 points. Text is first wrapped into body and heading lines, then placed from the top down
 * into one string of drawing operators per page, and last wrapped in numbered objects with a
 * cross-reference table. Object numbers are worked out from the page index, so the order in which
 * objects are appended must match the references written into them.
 */
#include "tools/userguide/text_to_pdf.h"

#include <sstream>

namespace vt_userguide
{
namespace
{
constexpr double pageWidth = 595.0, pageHeight = 842.0, margin = 56.0;
constexpr double bodySize = 10.0, headingSize = 14.0;
constexpr double bodyLeading = 13.0, headingLeading = 20.0;

struct Line
{
    std::string text;
    bool heading;
};

// A PDF string literal: printable ASCII, with the three special characters escaped.
std::string literal(const std::string& text)
{
    std::string out = "(";
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        // Works byte by byte, so a character of two UTF-8 bytes comes out as two question marks.
        out += byte >= 0x20 && byte < 0x7f ? c : '?';
    }
    return out + ")";
}

std::vector<Line> layOut(const std::string& text)
{
    // Courier glyphs are 0.6 of the font size wide: 483 points between the margins give 80 columns
    // at size 10 and 57 at size 14.
    const auto columns = static_cast<size_t>((pageWidth - 2 * margin) / (0.6 * bodySize));
    const auto headingColumns = static_cast<size_t>((pageWidth - 2 * margin) / (0.6 * headingSize));
    std::vector<Line> lines;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);)
    {
        // With CRLF input getline leaves the carriage return; an empty line would then not count
        // as empty and wrap to nothing, losing its gap.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        if (raw.rfind("# ", 0) == 0)
        {
            if (!lines.empty())
                lines.push_back({"", false});
            for (auto& l : wrap(raw.substr(2), headingColumns))
                lines.push_back({l, true});
        }
        else if (raw.empty())
            lines.push_back({"", false});
        else
            for (auto& l : wrap(raw, columns))
                lines.push_back({l, false});
    }
    return lines;
}

// One content stream per page.
std::vector<std::string> paginate(const std::vector<Line>& lines)
{
    std::vector<std::string> pages;
    std::string page;
    double y = pageHeight - margin;
    const auto finish = [&] {
        pages.push_back(page);
        page.clear();
        y = pageHeight - margin;
    };
    for (const auto& line : lines)
    {
        const double leading = line.heading ? headingLeading : bodyLeading;
        // Body lines alone fit 56 to a page: y starts at 786, and 56 steps of 13 bring it to 58,
        // from where another would pass the margin at 56.
        if (y - leading < margin)
        {
            finish();
            if (line.text.empty())
                continue; // no blank line at the top of a page
        }
        y -= leading;
        if (line.text.empty())
            continue;
        std::ostringstream op;
        op << "BT /" << (line.heading ? "F2 " : "F1 ") << (line.heading ? headingSize : bodySize) << " Tf " << margin
           << ' ' << y << " Td " << literal(line.text) << " Tj ET\n";
        page += op.str();
    }
    // Empty input still yields one blank page, but trailing blank lines that spill over add none.
    if (!page.empty() || pages.empty())
        finish();
    return pages;
}
} // namespace

std::vector<std::string> wrap(const std::string& paragraph, size_t columns)
{
    std::vector<std::string> lines;
    std::istringstream words(paragraph);
    std::string line;
    for (std::string word; words >> word;)
    {
        // The 1 counts the joining space: at 5 columns "ab cd ef" gives "ab cd" and "ef". A word
        // longer than the limit stays whole on its own line.
        if (!line.empty() && line.size() + 1 + word.size() > columns)
        {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string textToPdf(const std::string& text)
{
    const auto pages = paginate(layOut(text));
    // Objects: 1 catalog, 2 page tree, 3 and 4 fonts, then a page and its content per page.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Page i is object 5 + 2i and its content 6 + 2i, so the first page is 5 with content 6.
    for (size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(5 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>");
    for (size_t i = 0; i < pages.size(); ++i)
    {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
                          "/F2 4 0 R >> >> /Contents " +
                          std::to_string(6 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(pages[i].size()) + " >>\nstream\n" + pages[i] + "endstream");
    }

    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets)
    {
        const std::string number = std::to_string(offset);
        // Each entry must be exactly 20 bytes, hence the zero padding to ten digits and the space
        // before the newline.
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}
} // namespace vt_userguide
