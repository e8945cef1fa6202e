#version 450
// A vertex stage without any binding: the corner as it comes.
layout(location = 0) in vec4 vertex;
void main()
{
    gl_Position = vec4(vertex.xyz, 1.0);
}
