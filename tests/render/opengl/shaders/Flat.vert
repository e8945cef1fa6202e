#version 450
// The flat test program of Resources/Shaders/Test for the Vulkan renderer: positions as given in
// clip space, the depth turned into Vulkan's range as the host's projections are (z = 0 lies at
// depth 0.5, as through OpenGL).
layout(location = 0) in vec4 vertex;
void main()
{
    gl_Position = vec4(vertex.xy, 0.5 * (vertex.z + 1.0), 1.0);
}
