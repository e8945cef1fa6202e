/*
 * Turns a text of nested blocks into puffs in one pass, line by line. A stack holds one
 * translation per open block, and a running sum of that stack is the position given to the next
 * sphere. Puffs collect in a local list and reach the caller only after the last line has passed
 * the checks, so a refused file changes nothing.
 */
#include "clouds/VrmlCloudFileReader.h"

#include <cmath>
#include <cstdio>
#include <istream>
#include <locale>
#include <sstream>
#include <string>

namespace Nimbara {

namespace {

enum class LineResult { Line, End, TooLong };

// The next line without its line break ("\n", "\r\n"), at most `longest` characters.
LineResult NextLine(std::istream& stream, std::string& line, int longest)
{
    line.clear();
    std::istream::int_type c = stream.get();
    // End means nothing was left to read; a last line without a line break still comes back as
    // Line, and the following call reports End.
    if (c == std::istream::traits_type::eof())
        return LineResult::End;
    while (c != std::istream::traits_type::eof() && c != '\n') {
        // Tested before the append, so the buffer may hold one character over the limit, room for
        // a '\r'. With 1023, a line of 1023 characters plus "\r\n" grows to 1024 and is cut back
        // to 1023 below, while 1024 real characters fail the final test.
        if (static_cast<int>(line.size()) > longest)
            return LineResult::TooLong;
        line.push_back(static_cast<char>(c));
        c = stream.get();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (static_cast<int>(line.size()) > longest)
        return LineResult::TooLong;
    return LineResult::Line;
}

// A word-splitting stream over the line from `from` on, reading numbers in the "C" locale.
std::istringstream WordsFrom(const std::string& line, std::string::size_type from)
{
    std::istringstream words(line.substr(from));
    // Under a global locale with a decimal comma, "0.5" would otherwise stop at the point.
    words.imbue(std::locale::classic());
    return words;
}

// NaN fails too.
bool WithinReach(const Vector3& v)
{
    const double reach = VrmlCloudFileReader::kLargestCoordinate;
    return std::fabs(v.x) <= reach && std::fabs(v.y) <= reach && std::fabs(v.z) <= reach;
}

bool Refuse(int lineNumber, const char* why)
{
    std::printf("Nimbara: VRML cloud file refused at line %d: %s\n", lineNumber, why);
    return false;
}

}  // namespace

bool VrmlCloudFileReader::Read(NbVector<CloudPuff>& puffs, std::istream& stream, const Atmosphere&, double scale,
                               double& voxelSize)
{
    // The translation of every open block, innermost last, and their sum.
    NbVector<Vector3> translations;
    Vector3 sum(0, 0, 0);
    NbVector<CloudPuff> read;
    double lastSize = 0;

    std::string line;
    int lineNumber = 0;
    for (;;) {
        const LineResult result = NextLine(stream, line, kLongestLine);
        if (result == LineResult::End)
            break;
        ++lineNumber;
        if (result == LineResult::TooLong)
            return Refuse(lineNumber, "longer than 1023 characters");

        // Looked for first because such a line also holds braces: taken as a block opening, it
        // would push an entry that its own closing brace never pops.
        const std::string::size_type sphere = line.find("geometry Sphere");
        if (sphere != std::string::npos) {
            std::istringstream words = WordsFrom(line, sphere);
            std::string word;
            float radius = 0;
            // Skips "geometry", "Sphere", "{" and "radius"; the fifth extraction is the number.
            if (!(words >> word >> word >> word >> word >> radius))
                return Refuse(lineNumber, "a sphere without a readable radius");
            if (!std::isfinite(radius) || radius < 0)
                return Refuse(lineNumber, "a sphere radius that is negative or not finite");
            const float size = static_cast<float>(scale) * radius;
            // Written as a negation so that NaN, such as an infinite scale times a zero radius, is
            // refused too.
            if (!(size <= kLargestCoordinate))
                return Refuse(lineNumber, "a sphere radius times the scale that is too large");
            CloudPuff puff;
            puff.position = sum;
            puff.atlasCell = 0;
            puff.size = size;
            read.push_back(puff);
            lastSize = size;
        } else if (line.find('{') != std::string::npos || line.find('[') != std::string::npos) {
            // A block without a translation keeps this zero, so closing it leaves the sum as it
            // was.
            translations.push_back(Vector3(0, 0, 0));
        } else if (line.find('}') != std::string::npos || line.find(']') != std::string::npos) {
            if (translations.empty())
                return Refuse(lineNumber, "a block closed that was never opened");
            sum = sum - translations.back();
            translations.pop_back();
        } else {
            const std::string::size_type at = line.find("translation");
            if (at == std::string::npos)
                continue;
            std::istringstream words = WordsFrom(line, at);
            std::string word;
            double x = 0, y = 0, z = 0;
            if (!(words >> word >> x >> y >> z))
                return Refuse(lineNumber, "a translation without three readable numbers");
            if (translations.empty())
                return Refuse(lineNumber, "a translation outside any block");
            // The file's Y axis is the library's z, its Z axis the library's -y. A block's second
            // translation replaces its first.
            const Vector3 translation(x * scale, -z * scale, y * scale);
            // With an outer x of 3 and an inner x of 2 the sum is 5; a second inner translation of
            // 4 gives 5 - 2 + 4 = 7. Spheres read earlier keep their position.
            const Vector3 placed = sum - translations.back() + translation;
            if (!WithinReach(translation) || !WithinReach(placed))
                return Refuse(lineNumber, "a translation too far from the origin");
            sum = placed;
            translations.back() = translation;
        }
    }
    // A read failure also ends the loop as End, and only the bad bit tells it from a normal end of
    // file.
    if (stream.bad())
        return Refuse(lineNumber, "the stream failed");
    if (!translations.empty())
        return Refuse(lineNumber, "a block left open at the end of the file");

    puffs.insert(puffs.end(), read.begin(), read.end());
    if (!read.empty())
        voxelSize = lastSize;
    return true;
}

}  // namespace Nimbara
