/*
 * Parses the flag text in stages, where the count from the first line sets both the length limit
 * and the number of integers for the second. Values gather in a local list that replaces the
 * stored one only at the end, and MaySpin answers from the stored list.
 */
#include "clouds/CloudRotationFlags.h"

#include <cstdio>
#include <istream>
#include <locale>
#include <sstream>
#include <string>

namespace Nimbara {

namespace {

// The next line without its line break; false at the end of the stream or when the line holds
// more than `longest` characters.
bool BoundedLine(std::istream& stream, std::string& line, std::size_t longest)
{
    line.clear();
    std::istream::int_type c = stream.get();
    if (c == std::istream::traits_type::eof())
        return false;
    // Reading by character stops an overlong line early instead of storing it whole; a last line
    // without a line break is still accepted.
    while (c != std::istream::traits_type::eof() && c != '\n') {
        line.push_back(static_cast<char>(c));
        // One more than the longest line may be the "\r" of a "\r\n".
        if (line.size() > longest + 1)
            return false;
        c = stream.get();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() <= longest;
}

bool Refuse(const char* why)
{
    std::printf("Nimbara: rotation flags refused: %s\n", why);
    return false;
}

}  // namespace

bool CloudRotationFlags::Read(std::istream& stream)
{
    std::string line;
    if (!BoundedLine(stream, line, 3))
        return Refuse("no count line of at most three characters");
    std::istringstream countWords(line);
    countWords.imbue(std::locale::classic());
    int count = -1;
    std::string rest;
    // The second extraction catches leftovers: "1.5" reads as 1, then ".5" refuses it.
    if (!(countWords >> count) || (countWords >> rest) || count < 0)
        return Refuse("the count is not a number from 0 to 999");

    // Three characters per flag plus separators: 3 flags allow 11. Zero is handled apart because
    // -1 would wrap to a huge size.
    const std::size_t longest = count > 0 ? static_cast<std::size_t>(4 * count - 1) : 0;
    // With a count of 0 the second line may be missing; any word on it is refused below.
    if (!BoundedLine(stream, line, longest) && count > 0)
        return Refuse("no flag line of at most 4 n - 1 characters");
    std::istringstream flagWords(line);
    flagWords.imbue(std::locale::classic());
    NbVector<int> read;
    for (int i = 0; i < count; ++i) {
        int flag = 0;
        if (!(flagWords >> flag))
            return Refuse("fewer readable flags than the count says");
        read.push_back(flag);
    }
    if (flagWords >> rest)
        return Refuse("more flags than the count says");

    flags.swap(read);
    loaded = true;
    return true;
}

bool CloudRotationFlags::MaySpin(int type) const
{
    // Types count from 1, the list from 0.
    if (!loaded || type < 1 || type > static_cast<int>(flags.size()))
        return true;
    return flags[static_cast<std::size_t>(type - 1)] != 0;
}

}  // namespace Nimbara
