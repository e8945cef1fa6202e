// The "rotationFlags.in" file of a cloud type: which editor puff types may spin. Two text lines,
// read in the "C" locale:
//
//     3            n, at most three characters
//     1 0 1        n integers separated by white space, at most 4 n - 1 characters
//
// Flag i (counted from 1) is non-zero when puffs of editor type i may spin.
//
//     CloudRotationFlags flags;
//     if (flags.Read(stream)) ... flags.MaySpin(type) ...
#pragma once

#include <Nimbara/Allocator.h>

#include <iosfwd>

namespace Nimbara {

class CloudRotationFlags
{
public:
    // Reads the two lines. A line too long, a count that is not a number from 0 to 999, or a second
    // line without exactly n integers prints why and gives false, leaving the flags as they were.
    bool Read(std::istream& stream);

    // Whether flags were read.
    bool IsLoaded() const { return loaded; }
    // n, the number of flags read.
    int GetCount() const { return static_cast<int>(flags.size()); }
    // Whether a puff of editor type `type` may spin: always without flags or for a type outside
    // 1 to n, else when its flag is non-zero.
    bool MaySpin(int type) const;

private:
    NbVector<int> flags;
    bool loaded = false;
};

}  // namespace Nimbara
