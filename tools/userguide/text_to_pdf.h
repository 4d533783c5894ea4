#pragma once
// A small text-to-PDF writer for the user guide: lines starting "# " are
// headings, other lines are paragraphs, wrapped to the page in Courier (all
// glyphs 0.6 em wide, so wrapping needs no font metrics). Pages are A4.
// Characters outside printable ASCII print as '?'.

#include <string>
#include <vector>

namespace vt_userguide
{
// The whole PDF file for the text.
std::string textToPdf(const std::string& text);

// Words joined into lines of at most `columns` characters; a longer word
// stands on a line of its own.
std::vector<std::string> wrap(const std::string& paragraph, size_t columns);
} // namespace vt_userguide
