// vt-userguide IN.txt OUT.pdf: the user guide as a PDF, made at build time.
#include "tools/userguide/text_to_pdf.h"

#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vt-userguide IN.txt OUT.pdf\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::cerr << "vt-userguide: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << vt_userguide::textToPdf(text);
    // Closing first flushes the buffered bytes, so a write that fails only at that point still
    // shows in the stream state tested next. Without it the tool could return 0 for an incomplete
    // PDF; failed reads and writes return 1, wrong usage 2.
    out.close();
    if (!out)
    {
        std::cerr << "vt-userguide: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
