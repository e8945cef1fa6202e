// The translation matrix the drawing code puts in front of a model's own matrix.
#pragma once

#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

// A translation for column vectors (translation in the last column), as the camera matrices.
inline Matrix4 TranslationMatrix(const Vector3& t)
{
    Matrix4 m;
    m(0, 3) = t.x;
    m(1, 3) = t.y;
    m(2, 3) = t.z;
    return m;
}

}  // namespace Nimbara
